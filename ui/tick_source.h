#pragma once

#include <functional>

namespace paxlnk {

// The number of the PC clock tick (18.2 a second) now running. The terminal side throttles
// its system calls to at most one of each kind per tick; tests pass a counter of their own.
using TickSource = std::function<long()>;

// Ticks counted on CLOCK_MONOTONIC since its origin; reading it costs no system call
// (clock_gettime goes through the vDSO).
long monotonicTick();
// The same on CLOCK_MONOTONIC_COARSE: a fifth of the cost (a few nanoseconds), and up to a
// jiffy (a few milliseconds) late in seeing a new tick. For throttles asked on every pass of
// a polling loop, which a late tick only delays by that much.
long coarseMonotonicTick();

}  // namespace paxlnk
