// SEND4ACK and SEND2BUFFE against a terminal that answers as each case needs.
#include "protocol/acknowledged_send.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_bytes.h"
#include "protocol/read_filling.h"
#include "sim/virtual_link/receiving_terminal.h"
#include "support/virtual_rig.h"

namespace paxlnk {
namespace {

using sim::Micros;
using sim::ReceivingTerminal;
using sim::VirtualClock;

using testing::kAck;
using testing::kNak;
using testing::kTick;

class AcknowledgedSend : public ::testing::Test {
 protected:
  AcknowledgedSend() { rig.line.setTerminal(&terminal); }
  void TearDown() override {
    EXPECT_FALSE(rig.serial.timerRunning(1));
    EXPECT_EQ(rig.serial.timerConflicts(), 0);
  }

  // The terminal answers the n-th copy of the packet with replies[n] (silence beyond them),
  // and notes the status line showing when each copy had arrived.
  void answer(std::vector<ReceivingTerminal::Reply> replies) {
    terminal.setPolicy([this, replies](const ReceivingTerminal::Unit&, std::size_t index) {
      statusAtArrival.push_back(rig.status());
      return index < replies.size() ? replies[index] : ReceivingTerminal::Reply{"", 0};
    });
  }
  bool send() { return SEND4ACK(rig.link, 0, packet, outcome); }
  std::size_t copiesSent() const { return terminal.units().size(); }

  sim::VirtualRig rig;
  ReceivingTerminal terminal;
  const Bytes packet = sizingPacket(80, 3, "DATA.TXT");
  std::vector<std::string> statusAtArrival;
  TransferOutcome outcome;
};

TEST_F(AcknowledgedSend, AckAtOnce) {
  answer({{kAck, 1000}});
  EXPECT_TRUE(send());
  EXPECT_EQ(copiesSent(), 1u);
  EXPECT_EQ(statusAtArrival, std::vector<std::string>{"Normal Transmission"});
}

// An ACK at once answers its packet; one a tick or two after the packet (a terminal that took
// a damaged first byte for the end answers once the line was quiet), still within the line's
// quiet after which fillers would go, is told as paused, for the report of a terminal that
// falls silent after it.
TEST_F(AcknowledgedSend, AnAckAfterAPauseIsToldAsSuch) {
  const struct {
    Micros after;
    bool paused;
  } cases[] = {{1000, false}, {100'000, true}};
  std::vector<ReceivingTerminal::Reply> replies;
  for (const auto& c : cases) replies.push_back({kAck, c.after});
  answer(replies);  // the n-th copy sent in this case gets the n-th
  for (const auto& c : cases) {
    outcome.lastAckAfterAPause = !c.paused;
    EXPECT_TRUE(send()) << c.after;
    EXPECT_EQ(outcome.lastAckAfterAPause, c.paused) << c.after;
  }
}

TEST_F(AcknowledgedSend, ThreeNaksThenAck) {
  answer({{kNak, 1000}, {kNak, 1000}, {kNak, 1000}, {kAck, 1000}});
  EXPECT_TRUE(send());
  EXPECT_EQ(statusAtArrival, (std::vector<std::string>{"Normal Transmission", " Retry #  2",
                                                       " Retry #  3", " Retry #  4"}));
  for (const auto& unit : terminal.units()) EXPECT_EQ(unit.bytes, packet);
}

// Each copy: the line's quiet after its end (three ticks) with no answer; filler bytes one at
// a time, each waited on for 20 ms, three for a read the copy left short and then the rest of
// a read the length of the copy, which a terminal whose answer was lost is in; then the
// ten-second wait counted from the last of them, and the line's quiet (three whole ticks
// after the tick in which the wait ran out) before the packet goes again. A terminal silent
// to everything answers none of it.
TEST_F(AcknowledgedSend, SilenceMeansTenSendsTenSecondsAndAQuietApart) {
  answer({});
  EXPECT_FALSE(send());
  ASSERT_EQ(copiesSent(), 10u);
  EXPECT_EQ(terminal.fillers(), Bytes(10 * packet.size(), static_cast<char>(kFillerByte)));
  const auto fillers = static_cast<Micros>(packet.size());
  const Micros stallAndFill = 3 * kTick + fillers * (20'000 + rig.line.byteTime());
  for (std::size_t i = 1; i < 10; ++i) {
    const Micros gap = terminal.units()[i].time - terminal.units()[i - 1].time;
    EXPECT_GE(gap, stallAndFill + (182 + 3) * kTick);
    EXPECT_LE(gap, stallAndFill + (182 + 7) * kTick);
  }
  EXPECT_EQ(rig.status(), " Retry # 10");
  EXPECT_GE(rig.clock.now(), 10 * (stallAndFill + 182 * kTick) + 9 * 3 * kTick);
  EXPECT_LE(rig.clock.now(), 10 * (stallAndFill + 185 * kTick) + 9 * 5 * kTick);
}

TEST_F(AcknowledgedSend, StrayBytesBeforeTheAckAreDropped) {
  answer({{"xy\x01\x04\x7F" + kAck, 1000}});
  EXPECT_TRUE(send());
  EXPECT_EQ(copiesSent(), 1u);
  EXPECT_EQ(rig.serial.SWGRXCOUNT(0), 0);
}

TEST_F(AcknowledgedSend, LateAckAcknowledgesTheNextAttempt) {
  // The ACK for the first copy comes after its wait (ten seconds from the last of the
  // fillers) ended and the second copy has arrived, before that copy's quiet has passed; the
  // second copy gets no answer. On the virtual clock the second copy comes 13.107 s after
  // the first: the quiet, the fillers (2.73 s), the ten seconds, the line's quiet, the copy.
  const Micros secondCopyAfterFirst = 13'106'861;
  answer({{kAck, secondCopyAfterFirst + 80'000}});
  EXPECT_TRUE(send());
  ASSERT_EQ(copiesSent(), 2u);
  EXPECT_EQ(terminal.units()[1].time - terminal.units()[0].time, secondCopyAfterFirst);
  EXPECT_LT(rig.clock.now(), terminal.units()[1].time + 100'000);
}

// What the report at exit says of a send that got no ACK: silence, or NAKs, with how the last
// attempt went. An ACK clears what earlier packets went through.
TEST_F(AcknowledgedSend, TheOutcomeTellsSilenceFromNaks) {
  const ReceivingTerminal::Reply nak{kNak, 1000};
  const ReceivingTerminal::Reply silence{"", 0};
  const struct {
    const char* what;
    bool nakBefore;  // an earlier packet was NAKed once, then ACKed
    std::vector<ReceivingTerminal::Reply> replies;
    FailureCause cause;
    std::string lastStatus;
  } cases[] = {
      {"silence", false, {}, FailureCause::NoAnswer, "no answer"},
      {"silence after an earlier packet's NAK", true, {}, FailureCause::NoAnswer, "no answer"},
      {"ten NAKs", false, std::vector<ReceivingTerminal::Reply>(10, nak), FailureCause::Refused,
       "NAK"},
      {"one NAK, then silence", false, {nak, silence}, FailureCause::Refused, "no answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh line and terminal for each case: an ACKed sizing packet makes the terminal frame
    // what follows as data packets.
    sim::VirtualRig line;
    ReceivingTerminal far;
    line.line.setTerminal(&far);
    std::vector<ReceivingTerminal::Reply> replies;
    if (c.nakBefore) replies = {nak, {kAck, 1000}};
    replies.insert(replies.end(), c.replies.begin(), c.replies.end());
    far.setPolicy([&](const ReceivingTerminal::Unit&, std::size_t index) {
      return index < replies.size() ? replies[index] : silence;
    });
    TransferOutcome fresh;
    // After the sizing packet (record length 80) the terminal takes data packets.
    if (c.nakBefore) {
      EXPECT_TRUE(SEND4ACK(line.link, 0, packet, fresh));
    }
    EXPECT_FALSE(
        SEND4ACK(line.link, 0, c.nakBefore ? dataPacket(1, Bytes(80, 'r')) : packet, fresh));
    fresh.stageFailed(false);
    EXPECT_EQ(fresh.cause, c.cause);
    EXPECT_EQ(fresh.lastStatus, c.lastStatus);
  }
}

TEST_F(AcknowledgedSend, EscDuringTheWaitEndsTheSend) {
  answer({});
  rig.keyboard.press(kEscKey, VirtualClock::seconds(2));
  EXPECT_FALSE(send());
  EXPECT_EQ(copiesSent(), 1u);
  EXPECT_LT(rig.clock.now(), VirtualClock::seconds(2.1));
}

TEST_F(AcknowledgedSend, EnteredWithEscAsLastKeySendsNothing) {
  answer({{kAck, 1000}});
  rig.keyboard.pressNow(kEscKey);
  rig.keyboard.takeKey();
  EXPECT_FALSE(send());
  rig.serial.SWWAIT(182);
  EXPECT_EQ(rig.line.transcript().size(), 0u);
  EXPECT_EQ(rig.status(), "");  // the status line was not written
}

TEST_F(AcknowledgedSend, OtherKeysDuringTheWaitAreIgnored) {
  answer({{kAck, VirtualClock::seconds(3)}});
  rig.keyboard.press('a', VirtualClock::seconds(1));
  EXPECT_TRUE(send());
  EXPECT_EQ(rig.keyboard.lastKey(), 'a');
}

TEST_F(AcknowledgedSend, FullQueuePacketWaitsUntilTheQueueIsEmpty) {
  // 100 bytes are still queued; a 4096-byte packet fits only once they have left, and then
  // every byte of it is taken.
  sim::CallbackTerminal counter([&](sim::VirtualLink& link, unsigned char) {
    if (link.transcript().size() == 100 + 4096) link.terminalSends(kAck, link.now() + 1000);
  });
  rig.line.setTerminal(&counter);
  for (int i = 0; i < 100; ++i) rig.serial.SWTXCHAR(0, 'q');
  const Bytes big(4096, '\x15');
  EXPECT_TRUE(SEND4ACK(rig.link, 0, big, outcome));
  EXPECT_EQ(rig.line.sentBy(sim::Side::Computer), Bytes(100, 'q') + big);
}

TEST_F(AcknowledgedSend, PacketLongerThanTheQueueIsRefusedWithoutSending) {
  EXPECT_FALSE(SEND4ACK(rig.link, 0, Bytes(4097, 'x'), outcome));
  EXPECT_EQ(rig.line.transmitQueued(), 0u);
  EXPECT_EQ(rig.clock.now(), 0);
}

TEST_F(AcknowledgedSend, WaitForRoomDoesNotSpinWhileTheTerminalTalks) {
  // While the queue drains, bytes keep arriving that nobody takes: the wait for room must
  // still wait for time to pass (the link throws after a million polls without a wait).
  for (int i = 0; i < 4000; ++i) rig.serial.SWTXCHAR(0, 'q');
  rig.line.terminalSends(Bytes(3000, 'n'));
  SEND2BUFFE(rig.link, 0, Bytes(4000, 'p'));
  const int notOnTheLine = 4096 - rig.serial.SWGTXSPACE(0).value_or(0);
  EXPECT_GE(notOnTheLine, 4000);
  EXPECT_LE(notOnTheLine, 4096);
  EXPECT_GE(rig.clock.now(), 3904 * rig.line.byteTime());
}

}  // namespace
}  // namespace paxlnk
