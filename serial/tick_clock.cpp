#include "serial/tick_clock.h"

#include <cstdint>

#include "serial/monotonic_time.h"

namespace paxlnk {
namespace {
// 18.2 ticks a second is 182 ticks every 10 seconds; integer arithmetic keeps the boundaries
// exact however long the program runs.
constexpr std::int64_t kTicksPerTenSeconds = 182;
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
}  // namespace

TickClock::TickClock() : origin_(monotonicNow()) {}

long TickClock::currentTick() const {
  return tickAt(monotonicNow());
}

long TickClock::tickAt(const timespec& when) const {
  std::int64_t elapsed = nanosecondsBetween(origin_, when);
  if (elapsed < 0) return -1;
  std::int64_t seconds = elapsed / kNanosecondsPerSecond;
  std::int64_t nanoseconds = elapsed % kNanosecondsPerSecond;
  // floor(elapsed * 18.2 / 1e9), split so that nothing overflows.
  std::int64_t tenthTicks =
      seconds * kTicksPerTenSeconds + nanoseconds * kTicksPerTenSeconds / kNanosecondsPerSecond;
  return static_cast<long>(tenthTicks / 10);
}

timespec TickClock::startOfTick(long tick) const {
  // tick / 18.2 s = tick * 10 / 182 s: whole seconds, then the remainder in nanoseconds,
  // rounded up.
  std::int64_t tenSecondsWorth = static_cast<std::int64_t>(tick) * 10;
  std::int64_t seconds = tenSecondsWorth / kTicksPerTenSeconds;
  std::int64_t remainder = tenSecondsWorth % kTicksPerTenSeconds;
  std::int64_t nanoseconds =
      (remainder * kNanosecondsPerSecond + kTicksPerTenSeconds - 1) / kTicksPerTenSeconds;
  return addNanoseconds(origin_, seconds * kNanosecondsPerSecond + nanoseconds);
}

}  // namespace paxlnk
