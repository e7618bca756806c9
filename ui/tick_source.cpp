#include "ui/tick_source.h"

#include <time.h>

namespace paxlnk {

namespace {

long tickOf(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  // 18.2 ticks a second: tenths of a tick are 182 a second, so no product can overflow.
  const long tenths = now.tv_sec * 182 + now.tv_nsec * 182 / 1'000'000'000;
  return tenths / 10;
}

}  // namespace

long monotonicTick() {
  return tickOf(CLOCK_MONOTONIC);
}

long coarseMonotonicTick() {
  return tickOf(CLOCK_MONOTONIC_COARSE);
}

}  // namespace paxlnk
