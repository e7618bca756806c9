/*
 * Plays the computer against paxterm's send session, which runs on its own thread over a socket
 * pair. The computer asks for the first packet with a NAK and answers each packet with ACK or NAK,
 * while the tests compare the bytes on the line with worked examples. As leaving the inner scope
 * joins the thread, the outcome is read only after the session has ended.
 */
#include "sim/paxterm/send_session.h"

#include <gtest/gtest.h>

#include "sim/paxterm/tests/terminal_rig.h"

namespace paxlnk {
namespace {

using namespace std::chrono_literals;
using testing::bytesOf;
using testing::kAck;
using testing::kNak;
using testing::kWorkedDataPacket;
using testing::kWorkedSizingPacket;
using testing::SessionInBackground;
using testing::SessionOutcome;
using testing::TerminalRig;

TEST(SendSession, TheSizingPacketIsTheWorkedExampleAndDataPacketsCountFromOne) {
  TerminalRig rig;
  // Each record of 80 bytes travels in 85: three of header, the record and two check bytes.
  SendPlan plan{"DATA.TXT", 80, 3, {Bytes(80, 'a'), Bytes(80, 'b'), Bytes(80, 'c')}};
  SessionOutcome run;
  {
    SessionInBackground terminal(rig, plan, run);
    rig.socket.send(kNak);
    // The sizing packet has 133 bytes whatever the record length; the tests with records of three
    // bytes read as many.
    EXPECT_EQ(rig.socket.receive(133, 2s), kWorkedSizingPacket);
    rig.socket.send(kAck);
    for (int n = 1; n <= 3; ++n) {
      Bytes packet = rig.socket.receive(85, 2s);
      // Stops the test here, because substr(3, 80) throws on a packet of fewer than three bytes.
      ASSERT_EQ(packet.size(), 85u);
      EXPECT_EQ(packet.substr(0, 3), bytesOf({SOH, n, 255 - n}));
      EXPECT_EQ(packet.substr(3, 80), plan.records[n - 1]);
      rig.socket.send(kAck);
    }
    EXPECT_EQ(rig.socket.receive(4, 2s), kTermination);
    rig.socket.send(kAck);
  }
  EXPECT_TRUE(run.completed);
  EXPECT_EQ(run.stats.records, 3);
  EXPECT_EQ(run.stats.recordBytes, 240);
  EXPECT_EQ(run.stats.retries, 0);
}

TEST(SendSession, TheDataPacketIsTheWorkedExampleAndANakBringsItAgain) {
  TerminalRig rig;
  SessionOutcome run;
  {
    SessionInBackground terminal(rig, SendPlan{"ABC", 3, 1, {"abc"}}, run);
    rig.socket.send(kNak);
    ASSERT_EQ(rig.socket.receive(133, 8s).size(), 133u);
    rig.socket.send(kAck);
    // Three bytes of header, the three of the record and two check bytes.
    EXPECT_EQ(rig.socket.receive(8, 2s), kWorkedDataPacket);
    rig.socket.send("\x33" + kNak);  // a stray byte, then NAK
    EXPECT_EQ(rig.socket.receive(8, 2s), kWorkedDataPacket);
    rig.socket.send(kAck);
    EXPECT_EQ(rig.socket.receive(4, 2s), kTermination);
    rig.socket.send(kAck);
  }
  EXPECT_TRUE(run.completed);
  EXPECT_EQ(run.stats.records, 1);
  // Only the NAK that brought the data packet again counts, not the opening NAK and not the stray
  // byte.
  EXPECT_EQ(run.stats.retries, 1);
}

TEST(SendSession, SilentAfterNPacketsSendsNothingMoreAndFails) {
  TerminalRig rig;
  SessionOutcome run;
  SendPlan plan{"ABC", 3, 2, {"abc", "def"}};
  plan.silentAfter = 2;  // the sizing packet and the first data packet
  {
    SessionInBackground terminal(rig, plan, run);
    rig.socket.send(kNak);
    ASSERT_EQ(rig.socket.receive(133, 8s).size(), 133u);
    rig.socket.send(kAck);
    ASSERT_EQ(rig.socket.receive(8, 2s).size(), 8u);
    rig.socket.send(kAck);
    EXPECT_EQ(rig.socket.receive(1, 300ms), "");  // silence
    // A NAK would otherwise bring the packet again; a silent session must leave it unanswered too.
    rig.socket.send(kNak);
    EXPECT_EQ(rig.socket.receive(1, 300ms), "");
    rig.socket.closeComputer();
  }
  EXPECT_FALSE(run.completed);
  EXPECT_EQ(run.failure, "went silent after 2 packets, as asked");
  // Of the two packets sent one carried a record, and its ACK came before the silence.
  EXPECT_EQ(run.stats.records, 1);
}

TEST(SendSession, EndsAtOnceWhenTheComputerClosesTheLine) {
  TerminalRig rig;
  SessionOutcome run;
  // Taken before the session starts and compared after the scope has joined its thread, so the
  // time covers the whole session.
  auto start = SteadyClock::now();
  {
    SessionInBackground terminal(rig, SendPlan{"ABC", 3, 1, {"abc"}}, run);
    rig.socket.send(kNak);
    ASSERT_EQ(rig.socket.receive(133, 8s).size(), 133u);
    rig.socket.closeComputer();  // no ACK, ever: ten attempts would take 100 s
  }
  EXPECT_FALSE(run.completed);
  EXPECT_EQ(run.failure, "sizing packet not acknowledged; the computer closed the line");
  // Long before the first attempt's ten seconds are out, however busy the machine.
  EXPECT_LT(std::chrono::duration<double>(SteadyClock::now() - start).count(), 8.0);
}

}  // namespace
}  // namespace paxlnk
