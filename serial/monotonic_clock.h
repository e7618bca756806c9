#pragma once

#include "serial/line_clock.h"

namespace paxlnk {

// The real clock: CLOCK_MONOTONIC, in nanoseconds from its zero. Reading it costs no system
// call (clock_gettime goes through the vDSO).
class MonotonicClock final : public LineClock {
 public:
  std::int64_t now() const override { return monotonicNanoseconds(); }
  void sleepUntil(std::int64_t when, int extraFd) override;
};

}  // namespace paxlnk
