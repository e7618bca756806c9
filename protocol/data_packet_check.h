#pragma once

#include <string_view>

namespace paxlnk {

// What a data packet read from the line is, as its receiver sees it. The checks are made in
// this order and the first that fails names the packet: its length, its SOH, a repeat of the
// packet before the expected one (taken before the number is compared with the expected one,
// and without a look at its CRC), its number and the number's complement, its CRC.
enum class DataPacketKind {
  Good,
  Repeat,       // the packet before the expected one: the sender did not hear its ACK
  WrongNumber,  // neither the expected number nor the one before it
  BadCrc,
  NoSoh,
  WrongLength,  // the read ended before a whole packet, or too short for one
};

struct CheckedDataPacket {
  DataPacketKind kind;
  std::string_view record;  // of a good packet: the record it carries, within the packet
};

// `packet` is what a read of one data packet (SOH, number, 255 - number, the record, two CRC
// bytes) gave, and `complete` whether that read reached the packet's length. What to answer
// and what to show is the receiver's.
CheckedDataPacket checkDataPacket(std::string_view packet, bool complete, int expectedNumber);

}  // namespace paxlnk
