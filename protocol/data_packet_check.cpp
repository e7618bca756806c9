#include "protocol/data_packet_check.h"

#include <cstddef>

#include "protocol/control_bytes.h"
#include "protocol/packets.h"

namespace paxlnk {
namespace {

// The two number bytes after the SOH are n and 255 - n.
bool carriesNumber(std::string_view packet, int number) {
  return byteAt(packet, 1) == number && byteAt(packet, 2) == 255 - number;
}

}  // namespace

CheckedDataPacket checkDataPacket(std::string_view packet, bool complete, int expectedNumber) {
  // A negative record length makes a read shorter than SOH, two number bytes and two CRC
  // bytes: no packet of that length can be a data packet.
  if (!complete || packet.size() < static_cast<std::size_t>(kDataPacketOverhead)) {
    return {DataPacketKind::WrongLength, {}};
  }
  if (byteAt(packet, 0) != SOH) return {DataPacketKind::NoSoh, {}};
  if (carriesNumber(packet, previousPacketNumber(expectedNumber))) {
    return {DataPacketKind::Repeat, {}};
  }
  if (!carriesNumber(packet, expectedNumber)) return {DataPacketKind::WrongNumber, {}};
  const std::size_t crcAt = packet.size() - 2;
  const std::string_view record = packet.substr(3, crcAt - 3);
  if (!crcMatches(record, byteAt(packet, crcAt), byteAt(packet, crcAt + 1))) {
    return {DataPacketKind::BadCrc, {}};
  }
  return {DataPacketKind::Good, record};
}

}  // namespace paxlnk
