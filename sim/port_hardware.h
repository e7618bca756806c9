#pragma once

#include <cstddef>

namespace paxlnk {

// Facts of the hardware that the line models of paxterm (real time) and of the virtual line
// (virtual time) both follow.

// An FTDI adapter sends the bytes it holds to the computer in USB packets of 64 bytes, two of
// them its status.
inline constexpr std::size_t kAdapterPacketBytes = 62;
// A 16550 passes on what is in its FIFO below the trigger level once nothing has come in for
// this many byte times.
inline constexpr std::size_t kFifoQuietBytes = 4;

}  // namespace paxlnk
