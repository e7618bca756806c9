#pragma once

// The bytes every area's tests put on a line or expect from it: the one-byte answers, the
// end of transmission, bytes by value.

#include <initializer_list>

#include "protocol/control_bytes.h"
#include "protocol/packets.h"

namespace paxlnk::testing {

inline const Bytes kAck(1, static_cast<char>(ACK));
inline const Bytes kNak(1, static_cast<char>(NAK));
inline const Bytes kEot(1, static_cast<char>(EOT));

// The bytes with these values, in order.
inline Bytes bytesOf(std::initializer_list<int> values) {
  Bytes bytes;
  for (int value : values) bytes.push_back(static_cast<char>(value));
  return bytes;
}

}  // namespace paxlnk::testing
