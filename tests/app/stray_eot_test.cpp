// The real program receiving over a pseudo-terminal from a terminal that this test plays byte
// by byte: a noise EOT in front of a data packet does not end the transfer.
#include <gtest/gtest.h>

#include "program_harness.h"
#include "protocol/packets.h"

namespace paxlnk::testing {
namespace {

TEST(StrayEotOverAPty, NoiseEotBeforeAPacketIsRefusedAndEveryRecordArrives) {
  const TempDirectory scratch;
  const std::string& directory = scratch.path();
  PtyTerminal terminal;
  Program program({"RECEIVE", "1", "19200"}, directory, terminal.slavePath());
  ASSERT_TRUE(terminal.announce(6, 3, "NOISE.DAT"));
  terminal.send(dataPacket(1, "first "));
  ASSERT_EQ(terminal.receive(1, 5000), kAck);

  // A byte 0x04 inserted on the line just before packet 2: the computer must not take it as
  // the end (which it would answer with ACK, leaving packet 2 and 3 unsent).
  terminal.send(kEot + dataPacket(2, "second"));
  ASSERT_EQ(terminal.receive(1, 5000), kNak);
  terminal.send(dataPacket(2, "second"));
  ASSERT_EQ(terminal.receive(1, 5000), kAck);
  terminal.send(dataPacket(3, "third "));
  ASSERT_EQ(terminal.receive(1, 5000), kAck);
  terminal.send(kTermination);
  ASSERT_EQ(terminal.receive(1, 5000), kAck);

  ProgramResult result = program.wait();
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(readFile(directory + "/NOISE.DAT"), "first \r\nsecond\r\nthird \r\n");
}

}  // namespace
}  // namespace paxlnk::testing
