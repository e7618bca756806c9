/*
 * Classifies a sizing packet by length, then number, then CRC; the length goes first because the
 * later checks index fixed positions.
 */
#include "protocol/sizing_packet_check.h"

#include <cstddef>

#include "protocol/packets.h"

namespace paxlnk {
namespace {

// Where the parts of a sizing packet are, its SOH taken.
constexpr std::size_t kNumberAt = 0;
constexpr std::size_t kComplementAt = 1;
constexpr std::size_t kBlockAt = 2;
// With the 128-byte block starting at 2, the CRC bytes are at 130 and 131.
constexpr std::size_t kCrcAt = kBlockAt + kSizingBlockLength;
constexpr std::size_t kLengthAfterSoh = kSizingPacketLength - 1;

}  // namespace

CheckedSizingPacket checkSizingPacket(std::string_view afterSoh, bool complete) {
  if (!complete || afterSoh.size() != kLengthAfterSoh) return {SizingPacketKind::WrongLength, {}};
  if (byteAt(afterSoh, kNumberAt) != 0 || byteAt(afterSoh, kComplementAt) != 255) {
    return {SizingPacketKind::WrongNumber, {}};
  }
  // A view into the caller's bytes, valid only while they stay unchanged.
  const std::string_view block = afterSoh.substr(kBlockAt, kSizingBlockLength);
  if (!crcMatches(block, byteAt(afterSoh, kCrcAt), byteAt(afterSoh, kCrcAt + 1))) {
    return {SizingPacketKind::BadCrc, block};
  }
  return {SizingPacketKind::Good, block};
}

}  // namespace paxlnk
