/*
 * Builds the sizing and data packets and reads the fields of a received sizing block. Both kinds
 * share one frame: SOH, packet number, its complement, the body, then two CRC bytes that cover the
 * body alone. The sizing block is written and read with the same little-endian layout, so the
 * order of the appends has to agree with the offsets in the header.
 */
#include "protocol/packets.h"

#include "protocol/control_bytes.h"
#include "protocol/crc16.h"
#include "serial/serial_services.h"

namespace paxlnk {
namespace {

void appendLittleEndian(Bytes& out, std::uint32_t value, int byteCount) {
  for (int i = 0; i < byteCount; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Starts at the last byte so that the first ends up lowest: 50 00 gives 0x0050, which is 80.
// `bytes` must hold at least byteCount bytes, since the length is not checked here.
std::uint32_t readLittleEndian(std::string_view bytes, int byteCount) {
  std::uint32_t value = 0;
  for (int i = byteCount - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[i]);
  return value;
}

}  // namespace

Bytes crcBytes(std::string_view covered) {
  unsigned v = CRC16(covered);
  return Bytes{static_cast<char>(SWLOWBYTE(v)), static_cast<char>(SWHIGHBYTE(v))};
}

// The low byte comes first on the wire, so p is the low half and q the high half: a CRC of 0x1234
// arrives as 34 12.
bool crcMatches(std::string_view covered, unsigned char p, unsigned char q) {
  return static_cast<unsigned>(SWMAKEWORD(q, p)) == CRC16(covered);
}

Bytes sizingBlock(long recordLength, long recordCount, std::string_view fileName) {
  Bytes block;
  block.reserve(kSizingBlockLength);
  appendLittleEndian(block, static_cast<std::uint32_t>(recordLength), 2);
  appendLittleEndian(block, static_cast<std::uint32_t>(recordCount), 4);
  std::size_t end = fileName.find_last_not_of(' ');
  fileName = end == std::string_view::npos ? std::string_view{} : fileName.substr(0, end + 1);
  Bytes name(fileName.substr(0, kFileNameFieldLength));
  name.resize(kFileNameFieldLength, '\0');
  block += name;
  block.resize(kSizingBlockLength, '\0');
  return block;
}

Bytes sizingPacket(long recordLength, long recordCount, std::string_view fileName) {
  Bytes block = sizingBlock(recordLength, recordCount, fileName);
  // A braced list of characters keeps the 0x00, where a string literal would end at it.
  Bytes packet{static_cast<char>(SOH), '\x00', '\xFF'};
  packet += block;
  packet += crcBytes(block);
  return packet;
}

// The casts make the fields signed, so FF FF is read as a record length of -1.
SizingInfo parseSizingBlock(std::string_view block) {
  return SizingInfo{
      static_cast<std::int16_t>(readLittleEndian(block.substr(kRecordLengthOffset), 2)),
      static_cast<std::int32_t>(readLittleEndian(block.substr(kRecordCountOffset), 4)),
      Bytes(block.substr(kFileNameOffset, kReceivedNameLength))};
}

Bytes dataPacket(int number, std::string_view record) {
  Bytes packet;
  buildDataPacket(packet, number, record);
  return packet;
}

void buildDataPacket(Bytes& packet, int number, std::string_view record) {
  packet.clear();
  packet.reserve(record.size() + kDataPacketOverhead);
  packet.push_back(static_cast<char>(SOH));
  packet.push_back(static_cast<char>(number & 255));
  // Number 1 is sent as 01 FE, and 256 wraps to 00 FF.
  packet.push_back(static_cast<char>(255 - (number & 255)));
  packet += record;
  packet += crcBytes(record);
}

}  // namespace paxlnk
