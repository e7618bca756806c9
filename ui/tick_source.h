#pragma once

#include <functional>

namespace paxlnk {

// The number of the PC clock tick (18.2 a second) now running. The terminal side throttles
// its system calls to at most one of each kind per tick; tests pass a counter of their own.
using TickSource = std::function<long()>;

// Ticks counted on CLOCK_MONOTONIC since its origin; reading it costs no system call
// (clock_gettime goes through the vDSO).
long monotonicTick();

}  // namespace paxlnk
