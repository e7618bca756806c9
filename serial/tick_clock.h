#pragma once

#include <time.h>

namespace paxlnk {

// The PC clock's ticks, 18.2 a second, counted on CLOCK_MONOTONIC from a fixed origin (the
// moment of construction): tick k begins k / 18.2 seconds after the origin. Reading the tick
// costs no system call (clock_gettime goes through the vDSO).
class TickClock {
 public:
  TickClock();
  explicit TickClock(const timespec& origin) : origin_(origin) {}

  // The number of the tick now running: 0 during the first 1/18.2 s.
  long currentTick() const;
  // The first instant of tick k, rounded up to the nanosecond, so that currentTick() is k
  // from then on.
  timespec startOfTick(long tick) const;
  timespec startOfNextTick() const { return startOfTick(currentTick() + 1); }

  // The tick running at `when` (for `when` not before the origin).
  long tickAt(const timespec& when) const;

 private:
  timespec origin_;
};

}  // namespace paxlnk
