#pragma once

// What the protocol tests put on the simulated line and expect from it.

#include <initializer_list>

#include "protocol/control_bytes.h"
#include "protocol/packets.h"
#include "sim/virtual_link/virtual_clock.h"

namespace paxlnk::testing {

// The one-byte answers.
inline const Bytes kAck(1, static_cast<char>(ACK));
inline const Bytes kNak(1, static_cast<char>(NAK));

// The bytes with these values, in order.
inline Bytes bytesOf(std::initializer_list<int> values) {
  Bytes bytes;
  for (int value : values) bytes.push_back(static_cast<char>(value));
  return bytes;
}

// One tick of the PC clock in virtual time, in whole microseconds (the fraction dropped).
inline constexpr sim::Micros kTick = 1'000'000 * 10 / 182;

}  // namespace paxlnk::testing
