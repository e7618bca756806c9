#include "ui/tick_source.h"

#include <time.h>

#include <cstdint>

#include "serial/pc_ticks.h"

namespace paxlnk {

namespace {

long tickOf(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
  return ticksIn(static_cast<std::int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec,
                 kNanosecondsPerSecond);
}

}  // namespace

long monotonicTick() {
  return tickOf(CLOCK_MONOTONIC);
}

long coarseMonotonicTick() {
  return tickOf(CLOCK_MONOTONIC_COARSE);
}

}  // namespace paxlnk
