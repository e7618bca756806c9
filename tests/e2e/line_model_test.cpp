// RECEIVE refuses a packet that stopped arriving once the line has been quiet for its quiet
// time, not after ten seconds; and that quiet never cuts a whole packet, however the line
// hands bytes over: a byte at a time, a UART's FIFO at 300 and 115200 bit/s, a USB adapter's
// latency timer.
#include "e2e/link_fixture.h"

namespace paxlnk::e2e {
namespace {

struct LineModel {
  const char* name;
  long speed;
  std::vector<std::string> paxterm;  // paxterm's line options
  int records;
  int recordLength;
};
void PrintTo(const LineModel& model, std::ostream* out) {
  *out << model.name;
}

class LineModelTest : public LinkFixture, public ::testing::WithParamInterface<LineModel> {};

TEST_P(LineModelTest, NoWholePacketIsTakenForOneThatStopped) {
  const LineModel& model = GetParam();
  auto records = recordsOfEveryByte(model.records, model.recordLength, '\n');
  std::string lines;
  for (const std::string& record : records) lines += record + "\n";
  writeFile(terminalPath("PACED.DAT"), lines);
  std::vector<std::string> args = {"send", "PACED.DAT", "--baud", std::to_string(model.speed)};
  args.insert(args.end(), model.paxterm.begin(), model.paxterm.end());
  auto terminal = startTerminal(args);
  auto computer = startComputer({"RECEIVE", "1", std::to_string(model.speed)});
  EXPECT_EQ(exitStatus(*computer, 60s, "paxlnk"), 0) << diagnostics();
  EXPECT_EQ(exitStatus(*terminal, kHangBound, "paxterm"), 0);
  EXPECT_TRUE(contentOf(computerPath("PACED.DAT")) == asStoredFile(records));
  // A packet the computer took for one that stopped would have been refused and sent again.
  EXPECT_EQ(summaryNumber(terminalSummary(), "retries"), 0) << terminalSummary();
}

INSTANTIATE_TEST_SUITE_P(
    Models, LineModelTest,
    ::testing::Values(LineModel{"ByteAtATime", 115200, {"--pace", "byte"}, 100, 80},
                      LineModel{"Fifo14At300", 300, {"--fifo", "14"}, 3, 20},
                      LineModel{"Fifo14At115200", 115200, {"--fifo", "14"}, 100, 80},
                      LineModel{"AdapterLatency16", 115200, {"--adapter-latency", "16"}, 30, 80}),
    [](const auto& test) { return std::string(test.param.name); });

// Bytes lost on the way: each packet that loses one is refused once the line is quiet, so the
// transfer takes a moment more for each, where waiting out ten-second reads would take minutes.
TEST_F(LinkFixture, LostBytesCostAMomentEachNotTenSeconds) {
  auto records = recordsOfEveryByte(300, 80, '\n');
  std::string lines;
  for (const std::string& record : records) lines += record + "\n";
  writeFile(terminalPath("LOSSY.DAT"), lines);
  auto terminal =
      startTerminal({"send", "LOSSY.DAT", "--baud", "115200", "--drop", "0.0005", "--seed", "3"});
  const auto start = std::chrono::steady_clock::now();
  auto computer = startComputer({"RECEIVE", "1", "115200"});
  EXPECT_EQ(exitStatus(*computer, 90s, "paxlnk"), 0) << diagnostics();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(exitStatus(*terminal, kHangBound, "paxterm"), 0);
  EXPECT_TRUE(contentOf(computerPath("LOSSY.DAT")) == asStoredFile(records));
  const long retries = summaryNumber(terminalSummary(), "retries");
  EXPECT_GE(retries, 5) << terminalSummary();  // the seed loses bytes of several packets
  // A packet resent every ten seconds would make this minutes; a lost answer still costs the
  // terminal its ten seconds, and one in 2,000 of them may be lost.
  EXPECT_LT(took, 40s) << retries << " retries";
}

}  // namespace
}  // namespace paxlnk::e2e
