#pragma once

#include <string_view>

namespace paxlnk {

// What a sizing packet read from the line is, as its receiver sees it. The checks are made in
// this order and the first that fails names the packet: its length, its packet number 0 with
// the complement 255, its block's CRC.
enum class SizingPacketKind {
  Good,
  WrongNumber,  // not 00 FF after the SOH
  BadCrc,
  WrongLength,  // the read ended before a whole packet
};

struct CheckedSizingPacket {
  SizingPacketKind kind;
  // The 128-byte sizing block within the packet, whatever its CRC (empty for a packet of the
  // wrong length or number): a bad one is still described in the trace.
  std::string_view block;
};

// `afterSoh` is what a read of a sizing packet gave without its SOH (a handshake takes it):
// the packet number and its complement, the sizing block, its two CRC bytes; `complete`
// whether that read reached the packet's length. What to answer and what to show is the
// receiver's.
CheckedSizingPacket checkSizingPacket(std::string_view afterSoh, bool complete);

}  // namespace paxlnk
