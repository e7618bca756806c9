#pragma once

#include <cstdint>

#include "base/pc_ticks.h"

namespace paxlnk::sim {

// Virtual time in microseconds since the start of a simulated run.
using Micros = std::int64_t;

inline constexpr Micros kMicrosPerSecond = 1'000'000;

// The simulated PC clock. Time moves only when the program waits (or a test moves it), so a
// ten-second wait costs nothing real. Ticks run at 18.2 per second (base/pc_ticks.h), tick k
// beginning at its first whole microsecond.
class VirtualClock {
 public:
  Micros now() const { return now_; }
  long tick() const { return tickAt(now_); }

  static long tickAt(Micros time) { return ticksIn(time, kMicrosPerSecond); }
  static Micros startOfTick(long tick) { return tickStart(tick, kMicrosPerSecond); }
  static Micros seconds(double s) { return static_cast<Micros>(s * kMicrosPerSecond); }

  // Never backwards.
  void advanceTo(Micros time) {
    if (time > now_) now_ = time;
  }

 private:
  Micros now_ = 0;
};

}  // namespace paxlnk::sim
