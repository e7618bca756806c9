// The simulated link the protocol tests run on: its clock, line timing, queues and ports.
#include <gtest/gtest.h>

#include <stdexcept>

#include "protocol/receive_transfer.h"
#include "protocol/transmit_transfer.h"
#include "support/virtual_rig.h"

namespace paxlnk {
namespace {

using sim::Micros;
using sim::VirtualClock;
using sim::VirtualLink;

TEST(VirtualLink, TicksAndCountdowns) {
  EXPECT_EQ(VirtualClock::startOfTick(182), 10 * sim::kMicrosPerSecond);
  EXPECT_EQ(VirtualClock::tickAt(VirtualClock::startOfTick(7)), 7);
  EXPECT_EQ(VirtualClock::tickAt(VirtualClock::startOfTick(7) - 1), 6);

  sim::VirtualRig rig;
  rig.serial.SWWAIT(18);
  EXPECT_EQ(rig.clock.now(), VirtualClock::startOfTick(18));
  EXPECT_EQ(rig.serial.SWCRTTIMER(1, 182), SWCSUCCESSFUL);
  EXPECT_EQ(rig.serial.SWCRTTIMER(1, 5), SWCNOMEMORY);  // the slot is busy
  rig.serial.SWWAIT(1);
  EXPECT_EQ(rig.serial.SWGTIMER(1), 181);
  rig.serial.SWWAIT(200);
  EXPECT_EQ(rig.serial.SWGTIMER(1), 0);
  rig.serial.SWDSYTIMER(1);
  EXPECT_FALSE(rig.serial.timerRunning(1));
}

TEST(VirtualLink, BytesTakeTheirTimeOnTheLine) {
  sim::VirtualRig rig;
  const Micros byteTime = rig.line.byteTime();
  EXPECT_EQ(byteTime, 521);  // 10 bits at 19200 bit/s

  rig.line.terminalSends("0123456789");
  rig.serial.waitForActivity(0, -1);  // ends when the first byte is in
  EXPECT_EQ(rig.clock.now(), byteTime);
  EXPECT_EQ(rig.serial.SWGRXCOUNT(0), 1);

  std::vector<Micros> heard;
  sim::CallbackTerminal terminal(
      [&](VirtualLink& link, unsigned char) { heard.push_back(link.now()); });
  rig.line.setTerminal(&terminal);
  const Micros start = rig.clock.now();
  for (char c : std::string("abc")) rig.serial.SWTXCHAR(0, c);
  EXPECT_EQ(rig.serial.SWGTXSPACE(0), 4096 - 3);
  rig.serial.SWWAIT(1);
  EXPECT_EQ(heard,
            (std::vector<Micros>{start + byteTime, start + 2 * byteTime, start + 3 * byteTime}));
  EXPECT_EQ(rig.serial.SWGTXSPACE(0), 4096);
  EXPECT_EQ(rig.line.sentBy(sim::Side::Computer), "abc");
}

// The queues the services keep in front of the line, as on a tty: the line's own buffer (a
// driver's 4096 bytes each way) holds bytes besides them.
TEST(VirtualLink, QueuesHoldWhatTheyWereOpenedWith) {
  sim::VirtualRig rig;
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(rig.serial.SWTXCHAR(0, 'x'), 0);
  EXPECT_EQ(rig.serial.SWGTXSPACE(0), 0);
  // A full queue hands what it holds to the line, and refuses once the line takes no more.
  for (std::size_t i = 0; i < VirtualLink::kBufferBytes; ++i) {
    ASSERT_EQ(rig.serial.SWTXCHAR(0, 'x'), 0);
  }
  EXPECT_EQ(rig.serial.SWTXCHAR(0, 'x'), SWCQUEUEISFULL);
  EXPECT_EQ(rig.serial.SWGTXSPACE(0), 0);

  rig.line.terminalSends(std::string(4100, 'y'));
  rig.serial.SWWAIT(182);
  EXPECT_EQ(rig.serial.SWGRXCOUNT(0), 4096);
  int lost = 0;
  for (const sim::LineByte& entry : rig.line.transcript()) lost += entry.lost;
  EXPECT_EQ(lost, 4);
}

TEST(VirtualLink, OnlyPortZeroOpens) {
  sim::VirtualClock clock;
  VirtualLink link(clock);
  PortServices serial(link, link.lineClock());
  EXPECT_FALSE(serial.SWGETBAUD(0).has_value());
  EXPECT_FALSE(serial.SWRXCHAR(0).has_value());
  EXPECT_EQ(serial.SWOPENCOM(-1, 4096, 4096), SWCINVALIDPORT);
  EXPECT_EQ(serial.SWOPENCOM(1, 4096, 4096), SWCNOPORT);
  EXPECT_NE(serial.openFailure(1), "");
  EXPECT_EQ(serial.SWOPENCOM(0, 4096, 4096), SWCSUCCESSFUL);
  EXPECT_EQ(serial.SWSETUART(0, 9600, 0, 8, 1), SWCSUCCESSFUL);
  EXPECT_EQ(serial.SWSETUART(0, 12345, 0, 8, 1), SWCNOPORT);  // not offered: 9600 stays
  EXPECT_EQ(serial.SWGETBAUD(0), 9600);
}

TEST(VirtualLink, PollingWithoutWaitingFailsInsteadOfHanging) {
  sim::VirtualRig rig;
  EXPECT_THROW(for (;;) rig.serial.SWRXEMPTY(0), std::runtime_error);
}

TEST(VirtualLink, KeysEndAWaitOnlyWhenTheKeyboardIsWatched) {
  sim::VirtualRig rig;
  rig.keyboard.press('k', 1000);
  rig.serial.waitForActivity(0, rig.keyboard.pollFd());
  EXPECT_EQ(rig.clock.now(), 1000);
  rig.serial.waitForActivity(0, -1);
  EXPECT_EQ(rig.clock.now(), VirtualClock::startOfTick(1));
}

TEST(ClosedPort, TransfersEndBeforeTheirFirstStage) {
  sim::VirtualRig rig;
  rig.serial.SWCLOSECOM(0, 0);
  rig.files.addFile("DATA.TXT", "abc\r\n");
  EXPECT_EQ(ReceiveTransfer(rig.link).PIT_RECV(0), std::nullopt);
  EXPECT_EQ(TransmitTransfer(rig.link).PIT_TRAN(0, "DATA.TXT", 3, 1), std::nullopt);
  EXPECT_EQ(rig.files.reads(), 0);
  EXPECT_TRUE(rig.line.transcript().empty());
  EXPECT_EQ(rig.clock.now(), 0);
  EXPECT_TRUE(rig.errors.empty());  // the caller reports the port
}

}  // namespace
}  // namespace paxlnk
