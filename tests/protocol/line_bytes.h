#pragma once

// What the protocol tests put on the simulated line and expect from it: the bytes every
// area's tests use, and the tick in virtual time.

#include "sim/virtual_link/virtual_clock.h"
#include "tests/support/line_bytes.h"

namespace paxlnk::testing {

// One tick of the PC clock in virtual time, in whole microseconds (the fraction dropped).
inline constexpr sim::Micros kTick = 1'000'000 * 10 / 182;

}  // namespace paxlnk::testing
