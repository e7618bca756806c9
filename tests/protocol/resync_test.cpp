// After a bad packet the receive side waits for three whole ticks of quiet, counted from the
// last byte that came, before its NAK: never less (the rest of the packet could still be on
// its way), and not a tick more, wherever in a tick the bytes end.
#include <gtest/gtest.h>

#include <algorithm>

#include "receive_fixture.h"

namespace paxlnk::testing {
namespace {

using sim::VirtualClock;

// A time on the virtual clock in ticks of 1/18.2 s, exactly.
double inTicks(sim::Micros time) {
  return static_cast<double>(time) * 182 / 10'000'000;
}

TEST(Resync, TheNakComesThreeWholeTicksAfterTheLastByteWhateverItsPhase) {
  const Bytes sizing = sizingPacket(3, 2, "DATA.TXT");
  const Bytes p1 = dataPacket(1, "abc");
  const Bytes p2 = dataPacket(2, "def");
  const struct {
    const char* what;
    Bytes badPacket;
  } shapes[] = {
      {"bad CRC, nothing after it", withByte(p2, 5, 'F')},
      {"a byte too many: its tail still arriving", p2.substr(0, 5) + "Z" + p2.substr(5)},
      {"noise behind the packet", withByte(p2, 5, 'F') + Bytes(40, 'z')},
  };
  // The terminal's answer delay moves the bad packet's end through a whole tick.
  for (const auto& shape : shapes) {
    double earliestPhase = 1, latestPhase = 0;
    for (sim::Micros delay = 1000; delay < 1000 + kTick; delay += kTick / 23) {
      SCOPED_TRACE(::testing::Message() << shape.what << ", answer delay " << delay << " us");
      ReceiveRun receive;
      sim::ScriptedTerminal terminal({sizing, p1, shape.badPacket, p2, kTermination}, delay);
      ASSERT_EQ(receive.run(&terminal), true);
      EXPECT_EQ(receive.file(), "abc\r\ndef\r\n");

      const std::vector<LineWatch::Reply>& replies = receive.watch.replies();
      ASSERT_EQ(replies.size(), 6u);
      ASSERT_EQ(replies[3], nak("Bad CRC"));
      sim::Micros lastByte = 0;
      for (const sim::LineByte& entry : receive.rig.line.transcript()) {
        if (entry.from == sim::Side::Terminal && entry.time < replies[3].time) {
          lastByte = entry.time;
        }
      }
      const double quiet = inTicks(replies[3].time - lastByte);
      EXPECT_GE(quiet, 3.0);
      EXPECT_LT(quiet, 4.0);
      const double phase = inTicks(lastByte) - static_cast<double>(VirtualClock::tickAt(lastByte));
      earliestPhase = std::min(earliestPhase, phase);
      latestPhase = std::max(latestPhase, phase);
    }
    // The sweep did put the last byte early and late in its tick.
    EXPECT_LT(earliestPhase, 0.1) << shape.what;
    EXPECT_GT(latestPhase, 0.9) << shape.what;
  }
}

}  // namespace
}  // namespace paxlnk::testing
