#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace paxlnk {

// Byte strings: every text the protocol handles is a string of 8-bit bytes, 0 included.
using Bytes = std::string;

inline constexpr int kSizingBlockLength = 128;
inline constexpr int kSizingPacketLength = 133;
// Where the sizing block's fields are, from its first byte.
inline constexpr std::size_t kRecordLengthOffset = 0;  // 16 bits, LSB first
inline constexpr std::size_t kRecordCountOffset = 2;   // 32 bits, LSB first
inline constexpr std::size_t kFileNameOffset = 6;
inline constexpr int kFileNameFieldLength = 32;
inline constexpr int kReceivedNameLength = 12;
inline constexpr int kDataPacketOverhead = 5;  // SOH, number, complement, two CRC bytes
inline const Bytes kTermination = "\x04\x04\x04\x04";

// The byte at `index` as the number 0 to 255 it stands for on the line.
inline unsigned char byteAt(std::string_view bytes, std::size_t index) {
  return static_cast<unsigned char>(bytes[index]);
}

// The two CRC bytes that follow covered bytes s on the wire: SWLOWBYTE then SWHIGHBYTE of
// CRC16(s).
Bytes crcBytes(std::string_view covered);
// True when p (second-to-last) and q (last) check against the covered bytes.
bool crcMatches(std::string_view covered, unsigned char p, unsigned char q);

// The 128-byte sizing block: record length (16 bits, LSB first), record count (32 bits, LSB
// first), the name without trailing blanks NUL-filled or cut to 32 bytes, 90 NUL bytes.
Bytes sizingBlock(long recordLength, long recordCount, std::string_view fileName);
// SOH, 0x00, 0xFF, the sizing block, its CRC bytes: 133 bytes.
Bytes sizingPacket(long recordLength, long recordCount, std::string_view fileName);

// What a receiver takes from an accepted sizing block.
struct SizingInfo {
  std::int16_t recordLength;
  std::int32_t recordCount;
  Bytes fileName;  // the first 12 bytes of the name field, NUL bytes included
};
SizingInfo parseSizingBlock(std::string_view block);

// SOH, n, 255 - n, the record, the CRC bytes of the record.
Bytes dataPacket(int number, std::string_view record);
// The same into `packet`, whose storage is reused from one record to the next.
void buildDataPacket(Bytes& packet, int number, std::string_view record);

// The packet number that follows n: 255 wraps to 0.
constexpr int nextPacketNumber(int n) {
  return (n + 1) & 255;
}
constexpr int previousPacketNumber(int n) {
  return (n + 255) & 255;
}

}  // namespace paxlnk
