#pragma once

// The bytes every area's tests put on a line or expect from it: the one-byte answers, the
// end of transmission, bytes by value, the worked examples of the packets.

#include <cstddef>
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

// `bytes` with the byte at `index` made `value`: a packet damaged in one place.
inline Bytes withByte(Bytes bytes, std::size_t index, int value) {
  bytes[index] = static_cast<char>(value);
  return bytes;
}

// The worked examples of the two packets, byte for byte: the sizing packet that announces
// DATA.TXT with 3 records of 80 bytes, and data packet 1 carrying "abc".
inline const Bytes kWorkedSizingPacket =
    bytesOf({0x01, 0x00, 0xFF, 0x50, 0x00, 0x03, 0x00, 0x00, 0x00}) + "DATA.TXT" +
    Bytes(24 + 90, '\0') + bytesOf({0xE1, 0x0C});
inline const Bytes kWorkedDataPacket = bytesOf({0x01, 0x01, 0xFE, 0x61, 0x62, 0x63, 0x9E, 0x25});

}  // namespace paxlnk::testing
