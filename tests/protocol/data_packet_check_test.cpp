// What a receiver takes a data packet for: the first check that fails names it, in the order
// length, SOH, repeat, number, CRC.
#include "protocol/data_packet_check.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/packets.h"
#include "tests/support/line_bytes.h"

namespace paxlnk {
namespace {

using testing::withByte;

TEST(DataPacketCheck, TheFirstCheckThatFailsNamesThePacket) {
  using Kind = DataPacketKind;
  // The bytes of packet 7 are SOH, number and complement at 0 to 2, "abc" at 3 to 5 and the CRC at
  // 6 and 7.
  const Bytes seven = dataPacket(7, "abc");
  // Flipping one bit of the first CRC byte makes it wrong whatever the CRC is, which a fixed value
  // could not promise.
  const Bytes crcBroken = withByte(seven, 6, seven[6] ^ 1);
  const struct {
    const char* what;
    Bytes packet;
    // False means the read ended before its full length. The four-byte row passes true, so the
    // length must also be judged from the bytes themselves.
    bool complete;
    // The number decides between repeat and wrong number: packet 7 is good when 7 is expected, a
    // repeat for 8 and wrong for 6.
    int expected;
    Kind kind;
  } cases[] = {
      {"the expected packet", seven, true, 7, Kind::Good},
      {"an empty record", dataPacket(0, ""), true, 0, Kind::Good},
      {"a read that ended early", seven.substr(0, 6), false, 7, Kind::WrongLength},
      {"shorter than any packet", seven.substr(0, 4), true, 7, Kind::WrongLength},
      {"no SOH", withByte(seven, 0, 0x02), true, 7, Kind::NoSoh},
      {"no SOH and a wrong number", withByte(seven, 0, 0x02), true, 9, Kind::NoSoh},
      {"the packet before again", seven, true, 8, Kind::Repeat},
      {"a repeat is not checked for its CRC", crcBroken, true, 8, Kind::Repeat},
      {"a repeat across the wrap", dataPacket(255, "abc"), true, 0, Kind::Repeat},
      {"a packet ahead", seven, true, 6, Kind::WrongNumber},
      {"the complement does not match", withByte(seven, 2, 0), true, 7, Kind::WrongNumber},
      {"a wrong number before a bad CRC", crcBroken, true, 9, Kind::WrongNumber},
      {"a CRC byte changed", crcBroken, true, 7, Kind::BadCrc},
      {"a record byte changed", withByte(seven, 4, 'x'), true, 7, Kind::BadCrc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CheckedDataPacket checked = checkDataPacket(c.packet, c.complete, c.expected);
    EXPECT_EQ(checked.kind, c.kind);
    if (c.kind == Kind::Good) {
      // Three bytes before the record and two of CRC after it leave 8 - 5 = 3 for "abc", and 0 for
      // the empty record.
      EXPECT_EQ(checked.record, std::string_view(c.packet).substr(3, c.packet.size() - 5));
    }
  }
}

}  // namespace
}  // namespace paxlnk
