#pragma once

#include <cstdint>

#include "base/monotonic_time.h"
#include "base/pc_ticks.h"

namespace paxlnk {

// The other narrow seam under the serial services: the time their ticks, countdowns and waits
// are counted in. Nanoseconds on a clock that never goes back, from an origin at which tick 0
// begins. The real clock (serial/monotonic_clock.h) is CLOCK_MONOTONIC with its own zero as
// the origin, so that a device turns a LineClock time into a timespec for ppoll() without
// knowing the services (monotonicInstant, base/monotonic_time.h). The simulated one moves only
// when the program waits, so a ten-second wait costs nothing real.
class LineClock {
 public:
  virtual ~LineClock() = default;

  virtual std::int64_t now() const = 0;
  // Sleeps until `when` (returns at once when it has passed), looking at no line. `extraFd`
  // (the keyboard; -1 for none) ends it early when it becomes readable; one that is at its
  // end (a hang-up with nothing to read) does not. A signal ends it early too, and the caller
  // looks for a stop request.
  virtual void sleepUntil(std::int64_t when, int extraFd) = 0;

  // The PC clock's ticks on this clock, through base/pc_ticks.h.
  long currentTick() const { return ticksIn(now(), kNanosecondsPerSecond); }
  static std::int64_t startOfTick(long tick) { return tickStart(tick, kNanosecondsPerSecond); }
};

}  // namespace paxlnk
