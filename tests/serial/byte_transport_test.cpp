// Bytes through an open port: transparency, batching into few system calls, a full queue,
// flushing.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "port_fixture.h"

namespace paxlnk::testing {
namespace {

using ByteTransportTest = PtyPortTest;

TEST_F(ByteTransportTest, EveryByteValuePassesUnchangedBothWays) {
  // Raw mode matters here: CR/LF translation, ISTRIP, XON/XOFF, signal characters or echo
  // would each change, eat or add bytes.
  pty_.send(allByteValues());
  EXPECT_EQ(takeFromPort(256), allByteValues());

  queueOnPort(allByteValues());
  serial_.SWGRXCOUNT(0);
  EXPECT_EQ(pty_.receive(256), allByteValues());
  EXPECT_FALSE(pty_.hasInput()) << "nothing echoed or added";
}

TEST_F(ByteTransportTest, QueuedPacketLeavesWholeAtTheNextCall) {
  const Bytes packet(85, 0x5A);
  queueOnPort(packet);
  EXPECT_FALSE(pty_.hasInput()) << "queueing a byte must not write it on its own";
  EXPECT_EQ(serial_.SWRXEMPTY(0), true);
  EXPECT_EQ(pty_.receive(85), packet);

  serial_.SWTXCHAR(0, 6);
  EXPECT_FALSE(pty_.hasInput());
  serial_.SWGRXCOUNT(0);
  EXPECT_EQ(pty_.receive(1), Bytes{6}) << "a single ACK leaves at the next port call";
}

// The answer to what just left may already be in the kernel's queue (or is, on a line that
// was answering anyway): a look right after a write still reads the device.
TEST_F(ByteTransportTest, ALookRightAfterAWriteSeesBytesWaitingInTheKernel) {
  pty_.send({'A'});
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // through the pty to the slave
  queueOnPort({6});
  EXPECT_EQ(serial_.SWRXEMPTY(0), false);
  EXPECT_EQ(pty_.receive(1), Bytes{6});
  queueOnPort({6});
  EXPECT_EQ(serial_.SWGRXCOUNT(0), 1);
  EXPECT_EQ(serial_.SWRXCHAR(0), 'A');
}

TEST_F(ByteTransportTest, ReceivedBytesWaitInOrderAcrossCalls) {
  pty_.send({1, 2, 3, 4});
  ASSERT_EQ(takeFromPort(1), Bytes{1});
  EXPECT_EQ(serial_.SWGRXCOUNT(0), 3);
  EXPECT_EQ(serial_.SWRXEMPTY(0), false);
  EXPECT_EQ(takeFromPort(3), (Bytes{2, 3, 4}));
  EXPECT_EQ(serial_.SWRXCHAR(0), SWCQUEUEISEMPTY);
  EXPECT_EQ(serial_.SWGRXCOUNT(0), 0);
  EXPECT_EQ(serial_.SWRXEMPTY(0), true);
}

TEST_F(ByteTransportTest, FullQueueRefusesBytesButNeverLosesOrReordersAcceptedOnes) {
  // Nobody reads the master: first the pseudo-terminal's buffer fills, then the queue.
  Bytes accepted;
  int refusals = 0;
  for (int next = 0; refusals < 3 && accepted.size() < 1'000'000;) {
    auto byte = static_cast<std::uint8_t>(next % 251);
    if (serial_.SWTXCHAR(0, byte) == SWCSUCCESSFUL) {
      accepted.push_back(byte);
      ++next;
    } else {
      ++refusals;
      EXPECT_EQ(serial_.SWGTXSPACE(0), 0);
    }
  }
  ASSERT_EQ(refusals, 3);
  ASSERT_GT(accepted.size(), std::size_t{kQueueSize});

  Bytes arrived;
  while (arrived.size() < accepted.size()) {
    Bytes chunk = pty_.receive(accepted.size() - arrived.size(), std::chrono::milliseconds(50));
    arrived.insert(arrived.end(), chunk.begin(), chunk.end());
    // The master is drained: let the port hand on more, and stop once it has nothing left.
    if (chunk.empty() && serial_.SWGTXSPACE(0) == kQueueSize && !pty_.hasInput()) break;
  }
  ASSERT_EQ(arrived.size(), accepted.size());
  EXPECT_TRUE(arrived == accepted) << "same bytes, same order";
  EXPECT_EQ(serial_.SWGTXSPACE(0), kQueueSize);
}

TEST_F(ByteTransportTest, FlushRxDiscardsReadAheadAndKernelBytes) {
  pty_.send({'a', 'b', 'c'});
  ASSERT_EQ(takeFromPort(1), Bytes{'a'});  // b and c are now read ahead
  pty_.send({'d', 'e'});                   // and these wait in the kernel
  EXPECT_EQ(serial_.SWFLUSHRX(0), SWCSUCCESSFUL);
  EXPECT_EQ(serial_.SWRXEMPTY(0), true);

  pty_.send({'f'});
  EXPECT_EQ(takeFromPort(2, std::chrono::milliseconds(200)), Bytes{'f'});
}

TEST_F(ByteTransportTest, FlushTxDiscardsQueuedBytes) {
  queueOnPort({'x', 'y', 'z'});
  EXPECT_EQ(serial_.SWFLUSHTX(0), SWCSUCCESSFUL);
  EXPECT_EQ(serial_.SWGTXSPACE(0), kQueueSize);
  EXPECT_FALSE(pty_.hasInput());

  queueOnPort({'n'});
  serial_.SWRXEMPTY(0);
  EXPECT_EQ(pty_.receive(2, std::chrono::milliseconds(200)), Bytes{'n'});
}

TEST_F(ByteTransportTest, HungUpLineDropsOutputAndSaysWhy) {
  pty_.closeMaster();
  queueOnPort({'x'});
  EXPECT_EQ(serial_.SWGTXSPACE(0), kQueueSize) << "the queue must not fill up for good";
  EXPECT_EQ(serial_.lineFailure(0), pty_.slavePath() + ": Input/output error");
  EXPECT_EQ(serial_.SWRXEMPTY(0), true);
}

}  // namespace
}  // namespace paxlnk::testing
