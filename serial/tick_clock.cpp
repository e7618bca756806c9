/*
 * Converts between instants and tick numbers, both measured from the origin fixed at construction.
 */
#include "serial/tick_clock.h"

#include <cstdint>

#include "base/monotonic_time.h"
#include "base/pc_ticks.h"

namespace paxlnk {
TickClock::TickClock() : origin_(monotonicNow()) {}

long TickClock::currentTick() const {
  return tickAt(monotonicNow());
}

long TickClock::tickAt(const timespec& when) const {
  std::int64_t elapsed = nanosecondsBetween(origin_, when);
  // An instant before the origin belongs to no tick and gives -1.
  if (elapsed < 0) return -1;
  return ticksIn(elapsed, kNanosecondsPerSecond);
}

timespec TickClock::startOfTick(long tick) const {
  return addNanoseconds(origin_, tickStart(tick, kNanosecondsPerSecond));
}

}  // namespace paxlnk
