// build/paxlnk against build/paxterm over a pseudo-terminal: whole transfers, both ways.
#include <filesystem>

#include "e2e/link_fixture.h"

namespace paxlnk::e2e {
namespace {

using TransferTest = LinkFixture;

constexpr auto kTransferLimit = 60s;

// The terminal's file is a text of lines, so its records hold every byte but LF.
TEST_F(TransferTest, ReceiveTakesThousandsOfRecordsOfEveryByteExactly) {
  auto records = recordsOfEveryByte(3000, 40, '\n');
  std::string lines;
  for (const std::string& record : records) lines += record + "\n";
  writeFile(terminalPath("FIELD.DAT"), lines);

  auto terminal = startTerminal({"send", "FIELD.DAT", "--record-length", "40"});
  auto computer = startComputer({"RECEIVE", "1", "115200"});
  EXPECT_EQ(exitStatus(*computer, kTransferLimit, "paxlnk"), 0);
  EXPECT_EQ(exitStatus(*terminal, kHangBound, "paxterm"), 0);

  EXPECT_TRUE(contentOf(computerPath("FIELD.DAT")) == asStoredFile(records));
  EXPECT_NE(computerScreen().find("Successful Receive"), std::string::npos);
  EXPECT_EQ(summaryNumber(terminalSummary(), "records"), 3000);
}

// PAXLNK's file is split at CR LF only, so a lone CR or LF travels inside a record.
TEST_F(TransferTest, TransmitSendsThousandsOfRecordsOfEveryByteExactly) {
  auto records = recordsOfEveryByte(3000, 40);
  writeFile(computerPath("SENT.DAT"), asStoredFile(records));

  auto terminal = startTerminal({"receive", "--dir", "."});
  auto computer = startComputer({"TRANSMIT", "1", "115200", "SENT.DAT", "40", "3000"});
  EXPECT_EQ(exitStatus(*computer, kTransferLimit, "paxlnk"), 0);
  EXPECT_EQ(exitStatus(*terminal, kHangBound, "paxterm"), 0);

  EXPECT_TRUE(contentOf(terminalPath("SENT.DAT")) == asStoredFile(records));
  EXPECT_NE(computerScreen().find("Successful Transmission"), std::string::npos);
  EXPECT_EQ(summaryNumber(terminalSummary(), "records"), 3000);
}

TEST_F(TransferTest, RoundTripGivesBackTheReceivedFile) {
  writeFile(terminalPath("STOCK.TXT"),
            "4711 screws\r\n0815 nuts, short\r\n\r\n9999 washers M8\r\n");
  {
    auto terminal = startTerminal({"send", "STOCK.TXT"});
    auto computer = startComputer({"RECEIVE", "1", "19200"});
    ASSERT_EQ(exitStatus(*computer, kTransferLimit, "paxlnk"), 0);
    ASSERT_EQ(exitStatus(*terminal, kHangBound, "paxterm"), 0);
  }
  std::string received = contentOf(computerPath("STOCK.TXT"));
  ASSERT_EQ(received,
            "4711 screws     \r\n0815 nuts, short\r\n                \r\n9999 washers M8 \r\n");

  std::filesystem::remove(terminalPath("STOCK.TXT"));
  auto terminal = startTerminal({"receive"});
  auto computer = startComputer({"TRANSMIT", "1", "19200", "STOCK.TXT", "16", "4"});
  EXPECT_EQ(exitStatus(*computer, kTransferLimit, "paxlnk"), 0);
  EXPECT_EQ(exitStatus(*terminal, kHangBound, "paxterm"), 0);
  EXPECT_EQ(contentOf(terminalPath("STOCK.TXT")), received);
}

// A path of more than the name field's 32 bytes is announced by its base name, which the
// terminal stores.
TEST_F(TransferTest, TransmitOfAPathAnnouncesItsBaseName) {
  std::filesystem::create_directories(computerPath("stock/of/the/big/warehouse"));
  const std::string path = "stock/of/the/big/warehouse/STOCK.TXT";
  ASSERT_GT(path.size(), 32u);
  writeFile(computerPath(path), "4711 screws\r\n");
  auto terminal = startTerminal({"receive"});
  auto computer = startComputer({"TRANSMIT", "1", "19200", path, "11", "1"});
  EXPECT_EQ(exitStatus(*computer, kTransferLimit, "paxlnk"), 0) << diagnostics();
  EXPECT_EQ(exitStatus(*terminal, kHangBound, "paxterm"), 0) << diagnostics();
  EXPECT_EQ(contentOf(terminalPath("STOCK.TXT")), "4711 screws\r\n");
}

// A file written on Linux, LF at each line end and no CR LF anywhere, goes one record per line.
TEST_F(TransferTest, TransmitCutsALinuxTextFileAtItsLfLineEnds) {
  writeFile(computerPath("STOCK.TXT"), "4711 screws\n0815 nuts\n\n9999 washers M8\n");
  auto terminal = startTerminal({"receive"});
  auto computer = startComputer({"TRANSMIT", "1", "19200", "STOCK.TXT", "12", "4"});
  EXPECT_EQ(exitStatus(*computer, kTransferLimit, "paxlnk"), 0);
  EXPECT_EQ(exitStatus(*terminal, kHangBound, "paxterm"), 0);
  EXPECT_EQ(contentOf(terminalPath("STOCK.TXT")),
            "4711 screws \r\n0815 nuts   \r\n            \r\n9999 washers\r\n");
  EXPECT_NE(computerScreen().find("Successful Transmission"), std::string::npos);
  EXPECT_EQ(computerErrors(), "paxlnk: STOCK.TXT holds no CR LF: its LF line ends were taken\n");
}

// The record count only feeds the records-to-go line (and a line on stderr when sending):
// more or fewer records than announced still make a complete transfer of every record.
struct CountCase {
  const char* name;
  bool receive;
  int announced;
  const char* recordsToGo;  // as the final screen shows it
  const char* errors;       // paxlnk's stderr
};
// ctest names the case by its name, not by its bytes.
void PrintTo(const CountCase& c, std::ostream* out) {
  *out << c.name;
}

class AnnouncedCountTest : public LinkFixture, public ::testing::WithParamInterface<CountCase> {};

TEST_P(AnnouncedCountTest, EveryRecordArrivesWhateverTheCountSaid) {
  const CountCase& c = GetParam();
  const std::vector<std::string> records = {"alpha", "beta ", "gamma"};
  std::unique_ptr<ChildProcess> terminal, computer;
  std::string stored;
  if (c.receive) {
    writeFile(terminalPath("C.TXT"), "alpha\nbeta\ngamma\n");
    terminal = startTerminal({"send", "C.TXT", "--count", std::to_string(c.announced)});
    computer = startComputer({"RECEIVE", "1", "19200"});
    stored = computerPath("C.TXT");
  } else {
    writeFile(computerPath("C.TXT"), asStoredFile(records));
    terminal = startTerminal({"receive"});
    computer = startComputer({"TRANSMIT", "1", "19200", "C.TXT", "5", std::to_string(c.announced)});
    stored = terminalPath("C.TXT");
  }
  EXPECT_EQ(exitStatus(*computer, kTransferLimit, "paxlnk"), 0);
  EXPECT_EQ(exitStatus(*terminal, kHangBound, "paxterm"), 0);
  EXPECT_EQ(contentOf(stored), asStoredFile(records));
  // Beside the count, the data stage's time taken (some fraction of a second, or more on a
  // loaded machine) and its retries, on the printed final screen.
  const std::string screen = computerScreen();
  const std::size_t line =
      screen.find(std::string("Records to go: ") + c.recordsToGo + "    Took ");
  ASSERT_NE(line, std::string::npos) << screen;
  EXPECT_EQ(screen.substr(line + 21 + 4 + 12, 12), " Retries   0") << screen;
  EXPECT_EQ(computerErrors(), c.errors);
}

INSTANTIATE_TEST_SUITE_P(
    OverAndUnder, AnnouncedCountTest,
    ::testing::Values(CountCase{"ReceiveFewerThanAnnounced", true, 5, "     2",
                                "paxlnk: 3 records were received; the terminal announced 5\n"},
                      CountCase{"ReceiveMoreThanAnnounced", true, 1, "    -2",
                                "paxlnk: 3 records were received; the terminal announced 1\n"},
                      CountCase{"TransmitFewerThanAnnounced", false, 5, "     2",
                                "paxlnk: 3 records were sent; the count announced was 5\n"},
                      CountCase{"TransmitMoreThanAnnounced", false, 1, "    -2",
                                "paxlnk: 3 records were sent; the count announced was 1\n"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(TransferTest, PaxtermExplainsItself) {
  Spawn spawn;
  spawn.argv = {PAXTERM_BINARY, "--help"};
  spawn.stdoutPath = dir_ + "/paxterm.out";
  spawn.stderrPath = dir_ + "/paxterm.err";
  ChildProcess help(spawn);
  EXPECT_EQ(exitStatus(help, kHangBound, "paxterm --help"), 0);
  std::string text = terminalSummary();
  for (const char* part : {"paxterm send FILE", "paxterm receive", "--pty LINK", "--baud B",
                           "--corrupt P", "--silent-after N", "Exit status"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace paxlnk::e2e
