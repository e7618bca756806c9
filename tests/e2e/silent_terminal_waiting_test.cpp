// A terminal that stops answering, and one that refuses every attempt: the computer waits out
// every attempt in real time. Waiting cases (tests/CMakeLists.txt): this file is built apart,
// runs in the Release build only, under the ctest label "waiting" and a longer timeout.
#include <sys/stat.h>

#include "e2e/link_fixture.h"

namespace paxlnk::e2e {
namespace {

using RefusingTerminalTest = LinkFixture;

// The terminal stops after the sizing packet and three records. The computer waits out its
// ten ten-second reads, fails, and keeps exactly the three records it acknowledged, in the
// part file; the file of that name stays as it was.
TEST_F(RefusingTerminalTest, SilentTerminalLeavesExactlyTheAcknowledgedRecords) {
  auto records = recordsOfEveryByte(10, 40, '\n');
  std::string lines;
  for (const std::string& record : records) lines += record + "\n";
  writeFile(terminalPath("QUIET.DAT"), lines);
  writeFile(computerPath("QUIET.DAT"), "yesterday's\r\n");
  auto terminal = startTerminal({"send", "QUIET.DAT", "--silent-after", "4"});
  auto computer = startComputer({"RECEIVE", "1", "115200"});
  EXPECT_EQ(exitStatus(*computer, 150s, "paxlnk"), 2);
  EXPECT_EQ(exitStatus(*terminal, kHangBound, "paxterm"), 1);
  EXPECT_TRUE(contentOf(computerPath("QUIET.DAT.part")) ==
              asStoredFile({records.begin(), records.begin() + 3}));
  EXPECT_EQ(contentOf(computerPath("QUIET.DAT")), "yesterday's\r\n");
  EXPECT_EQ(summaryNumber(terminalSummary(), "records"), 3);
  EXPECT_NE(computerScreen().find("Receive operation failed"), std::string::npos);
}

// Ten refusals use up the computer's ten attempts at the sizing packet.
TEST_F(RefusingTerminalTest, TenRefusalsFailTheTransmitInPacketSizing) {
  writeFile(computerPath("R.DAT"), "record\r\n");
  auto terminal = startTerminal({"receive", "--nak-first", "10"});
  auto computer = startComputer({"TRANSMIT", "1", "115200", "R.DAT", "6", "1"});
  EXPECT_EQ(exitStatus(*computer, 90s, "paxlnk"), 2);
  EXPECT_EQ(exitStatus(*terminal, kHangBound, "paxterm"), 1);
  EXPECT_NE(computerScreen().find("Transmit operation failed"), std::string::npos);
  struct stat status {};
  EXPECT_NE(::stat(terminalPath("R.DAT").c_str(), &status), 0) << "no sizing packet accepted";
}

}  // namespace
}  // namespace paxlnk::e2e
