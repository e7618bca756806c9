#pragma once

#include <cstdint>

#include "base/monotonic_time.h"
#include "base/pc_ticks.h"

namespace paxlnk {

// The other narrow seam under the serial services: the time their ticks, countdowns and waits
// are counted in. Nanoseconds on a clock that never goes back, from an origin of the
// implementation's choosing at which tick 0 begins. The real clock is CLOCK_MONOTONIC; the
// simulated one moves only when the program waits, so a ten-second wait costs nothing real.
class LineClock {
 public:
  virtual ~LineClock() = default;

  virtual std::int64_t now() const = 0;
  // Sleeps until `when` (returns at once when it has passed); a signal ends it early, and the
  // caller looks for a stop request.
  virtual void sleepUntil(std::int64_t when) = 0;

  // The PC clock's ticks on this clock, through serial/pc_ticks.h.
  long currentTick() const { return ticksIn(now(), kNanosecondsPerSecond); }
  static std::int64_t startOfTick(long tick) { return tickStart(tick, kNanosecondsPerSecond); }
};

}  // namespace paxlnk
