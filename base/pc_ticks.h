#pragma once

#include <cstdint>

namespace paxlnk {

// The PC clock ticks 18.2 times a second: 182 ticks every 10 seconds. Every conversion
// between ticks and time in PAXLNK and paxterm goes through the functions below, in whole
// numbers, so that a tick boundary is exact however long a run lasts and the real clock, the
// virtual one and paxterm's agree on it.
//
// Time is given as a count of units and the units' rate: nanoseconds (1'000'000'000 a
// second), microseconds, or bits on a line of so many bit/s. Counts are not negative.
inline constexpr std::int64_t kTicksPerTenSeconds = 182;

// The tick running `count` units after the start of tick 0: how many whole ticks fit in that
// time (floor(count * 18.2 / unitsPerSecond)). Split into whole seconds and the rest, so that
// nothing overflows for any count a clock gives.
constexpr long ticksIn(std::int64_t count, std::int64_t unitsPerSecond) {
  const std::int64_t seconds = count / unitsPerSecond;
  const std::int64_t rest = count % unitsPerSecond;
  const std::int64_t tenths =
      seconds * kTicksPerTenSeconds + rest * kTicksPerTenSeconds / unitsPerSecond;
  return static_cast<long>(tenths / 10);
}

// The first instant of tick `tick`, in units from the start of tick 0, rounded up to a whole
// unit so that ticksIn gives `tick` from there on. Also how long `tick` whole ticks last.
constexpr std::int64_t tickStart(long tick, std::int64_t unitsPerSecond) {
  const std::int64_t tenSecondsWorth = static_cast<std::int64_t>(tick) * 10;
  const std::int64_t seconds = tenSecondsWorth / kTicksPerTenSeconds;
  const std::int64_t rest = tenSecondsWorth % kTicksPerTenSeconds;
  return seconds * unitsPerSecond +
         (rest * unitsPerSecond + kTicksPerTenSeconds - 1) / kTicksPerTenSeconds;
}

// The fewest whole ticks that last at least `count` units.
constexpr long ticksCovering(std::int64_t count, std::int64_t unitsPerSecond) {
  const long whole = ticksIn(count, unitsPerSecond);
  return tickStart(whole, unitsPerSecond) < count ? whole + 1 : whole;
}

// `seconds` as ticks, the fraction dropped (10 s = 182 ticks).
constexpr long secondsToTicks(long seconds) {
  return ticksIn(seconds, 1);
}

// Whole seconds in `ticks` ticks, the fraction dropped.
constexpr long wholeSecondsIn(long ticks) {
  return static_cast<long>(static_cast<std::int64_t>(ticks) * 10 / kTicksPerTenSeconds);
}

// `ticks` (an estimate, so a fraction) in seconds.
constexpr double ticksToSeconds(double ticks) {
  return ticks * 10.0 / static_cast<double>(kTicksPerTenSeconds);
}

}  // namespace paxlnk
