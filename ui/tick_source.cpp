/*
 * Turns a clock's reading since its zero into a PC tick number; the two public functions differ
 * only in which clock they read.
 */
#include "ui/tick_source.h"

#include <time.h>

#include <cstdint>

#include "base/monotonic_time.h"
#include "base/pc_ticks.h"

namespace paxlnk {

namespace {

long tickOf(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return ticksIn(nanosecondsBetween(timespec{}, now), kNanosecondsPerSecond);
}

}  // namespace

long monotonicTick() {
  return tickOf(CLOCK_MONOTONIC);
}

long coarseMonotonicTick() {
  return tickOf(CLOCK_MONOTONIC_COARSE);
}

}  // namespace paxlnk
