// What a receiver takes a sizing packet for: the first check that fails names it, in the
// order length, number, CRC; the block's fields are where their offsets say.
#include "protocol/sizing_packet_check.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/packets.h"
#include "tests/support/line_bytes.h"

namespace paxlnk {
namespace {

using testing::withByte;

TEST(SizingPacketCheck, TheFirstCheckThatFailsNamesThePacket) {
  using Kind = SizingPacketKind;
  // The bytes after the SOH, as the computer's read takes them.
  const Bytes good = sizingPacket(80, 2000, "DATA.TXT").substr(1);
  // Flipping a bit changes the byte whatever the CRC came to, while a fixed value could happen to
  // equal it. Index 131 lies behind the block, which stays intact.
  const Bytes crcBroken = withByte(good, 131, good[131] ^ 1);
  const struct {
    const char* what;
    Bytes afterSoh;
    bool complete;
    Kind kind;
  } cases[] = {
      {"a whole good packet", good, true, Kind::Good},
      {"a read that ended early", good.substr(0, 100), false, Kind::WrongLength},
      {"a read that took too little", good.substr(0, 131), true, Kind::WrongLength},
      {"a data packet's number", withByte(good, 0, 1), true, Kind::WrongNumber},
      {"the complement does not match", withByte(good, 1, 0xFE), true, Kind::WrongNumber},
      {"a wrong number before a bad CRC", withByte(crcBroken, 0, 1), true, Kind::WrongNumber},
      {"a CRC byte changed", crcBroken, true, Kind::BadCrc},
      {"a block byte changed", withByte(good, 40, 'Z'), true, Kind::BadCrc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Either sign of a short read is enough for WrongLength: the flag is false for the 100 bytes,
    // but true for the 131.
    const CheckedSizingPacket checked = checkSizingPacket(c.afterSoh, c.complete);
    EXPECT_EQ(checked.kind, c.kind);
    // The block is compared for a bad CRC too, because it is handed out even then; for the other
    // kinds nothing is expected of it.
    if (c.kind == Kind::Good || c.kind == Kind::BadCrc) {
      EXPECT_EQ(checked.block, std::string_view(c.afterSoh).substr(2, kSizingBlockLength));
    }
  }
}

TEST(SizingPacketCheck, TheFieldsAreReadFromTheirOffsets) {
  // Every byte of these values differs, so a swapped order would show. The low byte comes first:
  // 0x50 of 0x0150 and 0x04 of 0x01020304 stand at their fields' offsets.
  const Bytes packet = sizingPacket(0x0150, 0x01020304, "STOCK.TXT");
  const CheckedSizingPacket checked = checkSizingPacket(std::string_view(packet).substr(1), true);
  ASSERT_EQ(checked.kind, SizingPacketKind::Good);
  EXPECT_EQ(byteAt(checked.block, kRecordLengthOffset), 0x50);
  EXPECT_EQ(byteAt(checked.block, kRecordCountOffset), 0x04);
  EXPECT_EQ(checked.block.substr(kFileNameOffset, 9), "STOCK.TXT");
  const SizingInfo info = parseSizingBlock(checked.block);
  EXPECT_EQ(info.recordLength, 0x0150);
  EXPECT_EQ(info.recordCount, 0x01020304);
  // Parsing keeps the name field at its full 12 bytes, the 9 of the name and 3 NULs; cutting at
  // the first NUL is left to receivedFileName.
  EXPECT_EQ(info.fileName, Bytes("STOCK.TXT\0\0\0", 12));
}

}  // namespace
}  // namespace paxlnk
