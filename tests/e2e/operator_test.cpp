// The operator's Esc, and the exit statuses a script sees.
#include <sys/stat.h>

#include <thread>

#include "e2e/link_fixture.h"

namespace paxlnk::e2e {
namespace {

struct EscCase {
  const char* name;
  bool receive;
  const char* result;  // the final status line
};
// ctest names the case by its name, not by its bytes.
void PrintTo(const EscCase& c, std::ostream* out) {
  *out << c.name;
}

class EscTest : public LinkFixture, public ::testing::WithParamInterface<EscCase> {
 protected:
  // True once `path` holds at least `bytes` bytes: the data stage is under way.
  static bool grown(const std::string& path, long bytes, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    struct stat status {};
    while (std::chrono::steady_clock::now() < deadline) {
      if (::stat(path.c_str(), &status) == 0 && status.st_size >= bytes) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
};

// At 9600 bit/s the 400 records take about ten seconds: Esc lands in the data stage.
TEST_P(EscTest, EscInTheDataStageEndsTheTransferWithStatus2) {
  const EscCase& c = GetParam();
  auto records = recordsOfEveryByte(400, 20, '\n');
  std::unique_ptr<ChildProcess> terminal, computer;
  std::string stored;
  if (c.receive) {
    std::string lines;
    for (const std::string& record : records) lines += record + "\n";
    writeFile(terminalPath("ESC.DAT"), lines);
    terminal = startTerminal({"send", "ESC.DAT", "--baud", "9600"});
    computer = startComputer({"RECEIVE", "1", "9600"}, true);
    // Until the transfer is complete the records go to a part file beside the name.
    stored = computerPath("ESC.DAT.part");
  } else {
    writeFile(computerPath("ESC.DAT"), asStoredFile(records));
    terminal = startTerminal({"receive", "--baud", "9600"});
    computer = startComputer({"TRANSMIT", "1", "9600", "ESC.DAT", "20", "400"}, true);
    stored = terminalPath("ESC.DAT");
  }
  ASSERT_TRUE(grown(stored, 5 * 22, kHangBound)) << "no data stage";
  computer->type("\x1b");
  EXPECT_EQ(exitStatus(*computer, kHangBound, "paxlnk"), 2);
  EXPECT_EQ(exitStatus(*terminal, kHangBound, "paxterm"), 1);
  EXPECT_NE(computerScreen().find(c.result), std::string::npos) << computerScreen();
  // What arrived before the Esc is a proper beginning of the file.
  std::string partial = contentOf(stored);
  std::string whole = asStoredFile(records);
  EXPECT_LT(partial.size(), whole.size());
  EXPECT_EQ(partial.size() % 22, 0u);
  EXPECT_TRUE(whole.compare(0, partial.size(), partial) == 0);
  if (c.receive) {
    struct stat status {};
    EXPECT_NE(::stat(computerPath("ESC.DAT").c_str(), &status), 0) << "ESC.DAT was created";
  }
}

INSTANTIATE_TEST_SUITE_P(BothWays, EscTest,
                         ::testing::Values(EscCase{"Receive", true, "Receive operation failed"},
                                           EscCase{"Transmit", false, "Transmit operation failed"}),
                         [](const auto& test) { return std::string(test.param.name); });

using ExitStatusTest = LinkFixture;

TEST_F(ExitStatusTest, APortThatDoesNotOpenGives1AndABadTerminalCommandLine2) {
  auto computer = startComputer({"RECEIVE", "1", "19200"});  // nothing at the link
  EXPECT_EQ(exitStatus(*computer, kHangBound, "paxlnk"), 1);

  Spawn spawn;
  spawn.argv = {PAXTERM_BINARY, "send", "--pty", link_};  // no file
  spawn.stdoutPath = dir_ + "/paxterm.out";
  spawn.stderrPath = dir_ + "/paxterm.err";
  ChildProcess terminal(spawn);
  EXPECT_EQ(exitStatus(terminal, kHangBound, "paxterm"), 2);
}

}  // namespace
}  // namespace paxlnk::e2e
