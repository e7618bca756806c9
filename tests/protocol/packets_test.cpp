// Packet layouts and the check value, against the worked examples of the link protocol.
#include "protocol/packets.h"

#include <gtest/gtest.h>

#include <string>

#include "line_watch.h"
#include "protocol/crc16.h"

namespace paxlnk {
namespace {

using testing::bytesOf;
using testing::kWorkedDataPacket;
using testing::kWorkedSizingPacket;

TEST(Crc16, GivesTheCheckValues) {
  struct Case {
    std::string bytes;
    unsigned crc;
  } cases[] = {{"123456789", 0x6E90}, {"abc", 0x259E}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(CRC16(c.bytes), c.crc) << c.bytes;
}

TEST(Crc16, HighValuesCompareEqualOnTheReceivingSide) {
  // About half of all records have a check value of 0x8000 or more; it must not turn negative.
  int high = 0;
  for (int i = 0; i < 64; ++i) {
    const std::string record = "record " + std::to_string(i);
    const Bytes crc = crcBytes(record);
    if (CRC16(record) >= 0x8000) ++high;
    EXPECT_TRUE(
        crcMatches(record, static_cast<unsigned char>(crc[0]), static_cast<unsigned char>(crc[1])));
    EXPECT_FALSE(crcMatches(record, static_cast<unsigned char>(crc[1]),
                            static_cast<unsigned char>(crc[0] ^ 1)));
  }
  EXPECT_GT(high, 0);
}

TEST(DataPacket, MatchesTheWorkedExamples) {
  EXPECT_EQ(dataPacket(1, "abc"), kWorkedDataPacket);
  EXPECT_EQ(dataPacket(255, "").substr(0, 3), bytesOf({0x01, 0xFF, 0x00}));
  // The 256th data packet carries 0 like the sizing packet; an empty record has CRC 00 00.
  EXPECT_EQ(dataPacket(nextPacketNumber(255), ""), bytesOf({0x01, 0x00, 0xFF, 0x00, 0x00}));
}

TEST(DataPacket, BuildingIntoAReusedBufferGivesTheSamePacket) {
  Bytes packet;
  buildDataPacket(packet, 7, std::string(80, '\x04'));
  EXPECT_EQ(packet, dataPacket(7, std::string(80, '\x04')));
  buildDataPacket(packet, 8, "ab");
  EXPECT_EQ(packet, dataPacket(8, "ab"));
}

TEST(SizingPacket, MatchesTheWorkedExample) {
  EXPECT_EQ(sizingPacket(80, 3, "DATA.TXT"), kWorkedSizingPacket);
  EXPECT_EQ(sizingBlock(80, 1000, "X").substr(0, 6), bytesOf({80, 0, 232, 3, 0, 0}));
}

TEST(SizingPacket, FileNameField) {
  const std::string name32(32, 'N');
  struct Case {
    std::string name;
    std::string field;
  } cases[] = {
      {"AB  ", "AB" + std::string(30, '\0')},    // trailing blanks go
      {"  AB", "  AB" + std::string(28, '\0')},  // leading blanks stay
      {name32, name32},                          // exactly 32 bytes: no NUL
      {name32 + "XYZ", name32},                  // longer: cut
      {"", std::string(32, '\0')},
  };
  for (const Case& c : cases) EXPECT_EQ(sizingBlock(1, 1, c.name).substr(6, 32), c.field) << c.name;
}

TEST(SizingPacket, ReadBackAsSignedNumbersAndTwelveNameBytes) {
  const SizingInfo info = parseSizingBlock(sizingBlock(32768, -1, "DATA.TXT"));
  EXPECT_EQ(info.recordLength, -32768);
  EXPECT_EQ(info.recordCount, -1);
  EXPECT_EQ(info.fileName, "DATA.TXT" + std::string(4, '\0'));
}

}  // namespace
}  // namespace paxlnk
