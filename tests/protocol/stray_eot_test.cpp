// An EOT where a data packet should begin ends the receive only when nothing but more EOTs or
// silence follows it; with the rest of a packet behind it, it was line noise.
#include <gtest/gtest.h>

#include "receive_fixture.h"

namespace paxlnk::testing {
namespace {

using sim::Micros;
using sim::VirtualClock;
using sim::VirtualLink;

using StrayEot = ReceiveFixture;

TEST_F(StrayEot, EotWithAPacketBehindItIsRefusedAndTheTransferGoesOn) {
  const std::string normal = "Normal Receive";
  const std::string refused = "Packet did not start with SOH";
  const Bytes oneEot(1, static_cast<char>(EOT));
  const Dialogue dialogues[] = {
      {"a noise EOT inserted before packet 2",
       {p1, oneEot + p2, p2, p3, eot},
       {ack(normal), nak(refused), ack(normal), ack(normal), ack(normal)},
       allThree},
      {"packet 2's SOH corrupted into EOT",
       {p1, withByte(p2, 0, EOT), p2, p3, eot},
       {ack(normal), nak(refused), ack(normal), ack(normal), ack(normal)},
       allThree},
      {"EOT, EOT, then a packet",
       {p1, oneEot + oneEot + p2, p2, p3, eot},
       {ack(normal), nak(refused), ack(normal), ack(normal), ack(normal)},
       allThree},
      {"a lone EOT and silence is the end", {p1, oneEot}, {ack(normal), ack(normal)}, "abc\r\n"},
      {"EOTs and silence are the end",
       {p1, p2, eot},
       {ack(normal), ack(normal), ack(normal)},
       "abc\r\ndef\r\n"},
  };
  for (const Dialogue& d : dialogues) expectDialogue(d, sizing);
}

TEST_F(StrayEot, TheEndIsAnEotFollowedByATickOrThreeByteTimesOfQuiet) {
  // After packet 1 the terminal sends one EOT and, `gap` after it has arrived, one byte 'x'.
  // Inside the window the byte makes the EOT noise: NAK, and the terminal then ends properly.
  // Past it, the EOT was the end: ACK, and the late byte is never read.
  const struct {
    long speed;
    Micros gap;
    bool end;
  } cases[] = {
      {19200, kTick * 7 / 10, false},  // within a tick
      {19200, kTick * 5 / 2, true},
      {300, kTick * 3 / 2, false},  // past a tick, within three byte times (100 ms)
      {300, kTick * 7 / 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.speed) + " bit/s, " + std::to_string(c.gap) + " us");
    ReceiveRun fresh;
    fresh.rig.serial.SWSETUART(0, c.speed, 0, 8, 1);
    int heard = 0;
    sim::CallbackTerminal terminal([&](VirtualLink& line, unsigned char) {
      const Micros now = line.now();
      switch (++heard) {
        case 1:
          line.terminalSends(sizing, now + 1000);
          break;
        case 2:
          line.terminalSends(p1, now + 1000);
          break;
        case 3: {
          const Micros eotArrives = now + 1000 + line.byteTime();
          line.terminalSends(Bytes(1, static_cast<char>(EOT)), now + 1000);
          line.terminalSends("x", eotArrives + c.gap - line.byteTime());
          break;
        }
        case 4:
          line.terminalSends(eot, now + 1000);  // after the NAK: the terminal's own end
          break;
      }
    });
    EXPECT_EQ(fresh.run(&terminal), true);
    const std::vector<int> ends{NAK, ACK, ACK, ACK};
    const std::vector<int> refusesThenEnds{NAK, ACK, ACK, NAK, ACK};
    std::vector<int> replies;
    for (const auto& reply : fresh.watch.replies()) replies.push_back(reply.byte);
    EXPECT_EQ(replies, c.end ? ends : refusesThenEnds);
    EXPECT_EQ(fresh.file(), "abc\r\n");
    fresh.expectCleanEnd();
  }
}

}  // namespace
}  // namespace paxlnk::testing
