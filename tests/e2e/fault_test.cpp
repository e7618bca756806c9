// Faults on the line and a terminal that refuses (one that stops answering, and one that
// refuses until the computer gives up: silent_terminal_waiting_test.cpp).

#include <regex>

#include "e2e/link_fixture.h"

namespace paxlnk::e2e {
namespace {

constexpr auto kTransferLimit = 90s;

struct Direction {
  const char* name;
  bool receive;  // the computer runs RECEIVE (paxterm sends)
};
// ctest names the case by its name, not by its bytes.
void PrintTo(const Direction& c, std::ostream* out) {
  *out << c.name;
}

class FaultedLineTest : public LinkFixture, public ::testing::WithParamInterface<Direction> {
 protected:
  // Runs one whole transfer of `records` (each 40 bytes) with paxterm given `faults`.
  // Returns the file the receiving side stored.
  std::string transfer(const std::vector<std::string>& records,
                       const std::vector<std::string>& faults, int& computerExit,
                       int& terminalExit) {
    std::vector<std::string> args;
    std::unique_ptr<ChildProcess> terminal, computer;
    if (GetParam().receive) {
      std::string lines;
      for (const std::string& record : records) lines += record + "\n";
      writeFile(terminalPath("NOISY.DAT"), lines);
      args = {"send", "NOISY.DAT", "--record-length", "40"};
      args.insert(args.end(), faults.begin(), faults.end());
      terminal = startTerminal(args);
      computer = startComputer({"RECEIVE", "1", "115200"});
    } else {
      writeFile(computerPath("NOISY.DAT"), asStoredFile(records));
      args = {"receive"};
      args.insert(args.end(), faults.begin(), faults.end());
      terminal = startTerminal(args);
      computer = startComputer(
          {"TRANSMIT", "1", "115200", "NOISY.DAT", "40", std::to_string(records.size())});
    }
    computerExit = exitStatus(*computer, kTransferLimit, "paxlnk");
    terminalExit = exitStatus(*terminal, kHangBound, "paxterm");
    return contentOf(GetParam().receive ? computerPath("NOISY.DAT") : terminalPath("NOISY.DAT"));
  }
};

TEST_P(FaultedLineTest, CorruptionForcesRetriesAndTheFileIsStillExact) {
  auto records = recordsOfEveryByte(200, 40, '\n');
  int computerExit = -1, terminalExit = -1;
  std::string stored =
      transfer(records, {"--corrupt", "0.002", "--seed", "4"}, computerExit, terminalExit);
  EXPECT_EQ(computerExit, 0);
  EXPECT_EQ(terminalExit, 0);
  EXPECT_TRUE(stored == asStoredFile(records));
  EXPECT_GT(summaryNumber(terminalSummary(), "retries"), 0) << terminalSummary();
  // On this seed both sides count the same retries of the data stage: the panel's Retries
  // and the line of paxterm's summary that names them so.
  std::smatch panel;
  const std::string screen = computerScreen();
  ASSERT_TRUE(std::regex_search(screen, panel, std::regex("Retries +(\\d+)"))) << screen;
  EXPECT_EQ(std::stol(panel[1]),
            summaryNumber(terminalSummary(), "of the retries in the data stage"))
      << screen << "\n"
      << terminalSummary();
}

INSTANTIATE_TEST_SUITE_P(BothWays, FaultedLineTest,
                         ::testing::Values(Direction{"Receive", true},
                                           Direction{"Transmit", false}),
                         [](const auto& test) { return std::string(test.param.name); });

using RefusingTerminalTest = LinkFixture;

// A terminal that refuses each packet three times: every packet needs four attempts of the
// computer's ten, and the transfer completes. Each copy after a NAK goes with its last byte
// held back, and the terminal, reading in step, waits for it: it is sent no filler, and
// refuses nothing but the copies.
TEST_F(RefusingTerminalTest, ThreeRefusalsPerPacketStillComplete) {
  auto records = recordsOfEveryByte(20, 40);
  writeFile(computerPath("R.DAT"), asStoredFile(records));
  auto terminal = startTerminal({"receive", "--nak-first", "3"});
  auto computer = startComputer({"TRANSMIT", "1", "115200", "R.DAT", "40", "20"});
  EXPECT_EQ(exitStatus(*computer, kTransferLimit, "paxlnk"), 0);
  EXPECT_EQ(exitStatus(*terminal, kHangBound, "paxterm"), 0);
  EXPECT_TRUE(contentOf(terminalPath("R.DAT")) == asStoredFile(records));
  // Sizing + 20 records.
  EXPECT_EQ(summaryNumber(terminalSummary(), "retries"), 3 * 21);
  // The panel counts the data stage's, and paxterm names those apart.
  EXPECT_EQ(summaryNumber(terminalSummary(), "of the retries in the data stage"), 3 * 20);
  EXPECT_NE(computerScreen().find("Retries  60"), std::string::npos) << computerScreen();
}

}  // namespace
}  // namespace paxlnk::e2e
