// A terminal behind ser2net that stops answering: to the computer a silent server is a
// silent terminal, and it waits out every attempt in real time, as on a local line. A
// waiting case (tests/CMakeLists.txt).
#include "e2e/network_fixture.h"

namespace paxlnk::e2e {
namespace {

// The terminal stops after the sizing packet and three records; the connection stays up. The
// computer waits out its ten ten-second reads, fails, and keeps exactly the three records it
// acknowledged, in the part file.
TEST_F(NetworkPortTest, ASilentServerIsASilentTerminal) {
  auto records = recordsOfEveryByte(10, 40, '\n');
  std::string lines;
  for (const std::string& record : records) lines += record + "\n";
  writeFile(terminalPath("QUIET.DAT"), lines);
  auto terminal =
      startTerminalBehindServer({"send", "QUIET.DAT", "--silent-after", "4"}, Accepter::kRfc2217);
  auto computer = startComputerThroughServer({"RECEIVE", "1", "115200"});
  EXPECT_EQ(exitStatus(*computer, 150s, "paxlnk"), 2);
  EXPECT_EQ(exitStatus(*terminal, kHangBound, "paxterm"), 1);
  EXPECT_TRUE(contentOf(computerPath("QUIET.DAT.part")) ==
              asStoredFile({records.begin(), records.begin() + 3}));
  EXPECT_EQ(computerErrors(),
            "paxlnk: receive failed in the data stage: no answer in ten attempts of ten seconds; "
            "3 records received are in QUIET.DAT.part\n");
  EXPECT_NE(computerScreen().find("Receive operation failed"), std::string::npos);
}

}  // namespace
}  // namespace paxlnk::e2e
