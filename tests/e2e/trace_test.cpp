// The line traces of both programs over a pseudo-terminal: the same bytes seen from both
// ends, a trace file that cannot be created, and a trace written whole on every way out.
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "e2e/link_fixture.h"

namespace paxlnk::e2e {
namespace {

constexpr auto kTransferLimit = 60s;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every line in the trace format, the last one whole.
void expectTraceFormat(const std::string& trace) {
  static const std::regex line(
      R"(^ {0,9}\d{1,10} ((rx|tx) \[([0-9A-F]{2}( [0-9A-F]{2})*)?\] .+|-- status ".*"|-- key \S+)$)");
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back(), '\n') << "the last line is cut off";
  for (const std::string& l : linesOf(trace)) {
    EXPECT_TRUE(std::regex_match(l, line)) << l;
    EXPECT_EQ(l[10], ' ') << l;
  }
}

// The bytes of the lines whose description starts with `what`, in order.
std::vector<std::string> bytesOf(const std::string& trace, const std::string& direction,
                                 const std::string& what) {
  std::vector<std::string> found;
  for (const std::string& l : linesOf(trace)) {
    const std::size_t open = l.find(" [");
    const std::size_t close = l.find("] ");
    if (open == std::string::npos || close == std::string::npos) continue;
    if (l.substr(open - 2, 2) != direction || l.compare(close + 2, what.size(), what) != 0) {
      continue;
    }
    found.push_back(l.substr(open + 2, close - open - 2));
  }
  return found;
}

class TraceTest : public LinkFixture {};

TEST_F(TraceTest, BothEndsTraceTheSameDataPacketsAndPaxlnkItsStatusTexts) {
  const std::vector<std::string> records = recordsOfEveryByte(30, 20, '\n');
  std::string lines;
  for (const std::string& record : records) lines += record + "\n";
  writeFile(terminalPath("DATA.TXT"), lines);
  auto terminal = startTerminal({"send", "DATA.TXT", "--trace", terminalPath("t.trace")});
  auto computer =
      startComputer({"RECEIVE", "1", "115200"}, false, {{"PAXLNK_TRACE", computerPath("c.trace")}});
  ASSERT_EQ(exitStatus(*computer, kTransferLimit, "paxlnk"), 0) << diagnostics();
  ASSERT_EQ(exitStatus(*terminal, kHangBound, "paxterm"), 0) << diagnostics();

  const std::string computerTrace = contentOf(computerPath("c.trace"));
  const std::string terminalTrace = contentOf(terminalPath("t.trace"));
  expectTraceFormat(computerTrace);
  expectTraceFormat(terminalTrace);
  const std::vector<std::string> received = bytesOf(computerTrace, "rx", "data packet");
  EXPECT_EQ(received.size(), records.size());
  EXPECT_EQ(received, bytesOf(terminalTrace, "tx", "data packet"));
  // What paxlnk acknowledged, paxterm took as ACK.
  EXPECT_EQ(bytesOf(computerTrace, "tx", "ACK").size(), bytesOf(terminalTrace, "rx", "ACK").size());
  EXPECT_NE(computerTrace.find(R"(-- status "Successful Receive")"), std::string::npos);
  EXPECT_EQ(contentOf(computerPath("DATA.TXT")), asStoredFile(records));
}

struct Untraceable {
  const char* name;
  bool paxlnk;         // whose trace cannot be created
  bool fifo;           // the trace names a FIFO without a reader; else a missing directory
  const char* reason;  // after the path
};
void PrintTo(const Untraceable& c, std::ostream* out) {
  *out << c.name;
}

class UntraceableTest : public LinkFixture, public ::testing::WithParamInterface<Untraceable> {};

// A FIFO without a reader would hold an open for writing until one came: the run would hang
// before it began.
TEST_P(UntraceableTest, ATraceFileThatCannotBeCreatedIsReportedAndTheTransferRuns) {
  const Untraceable& c = GetParam();
  const std::string nowhere = dir_ + (c.fifo ? "/trace.fifo" : "/no-such-dir/trace");
  if (c.fifo) {
    ASSERT_EQ(::mkfifo(nowhere.c_str(), 0644), 0);
  }
  writeFile(terminalPath("DATA.TXT"), "one\ntwo\n");
  std::vector<std::string> terminalArgs = {"send", "DATA.TXT"};
  std::vector<std::pair<std::string, std::string>> env;
  if (c.paxlnk) {
    env = {{"PAXLNK_TRACE", nowhere}};
  } else {
    terminalArgs.insert(terminalArgs.end(), {"--trace", nowhere});
  }
  auto terminal = startTerminal(terminalArgs);
  auto computer = startComputer({"RECEIVE", "1", "115200"}, false, env);
  EXPECT_EQ(exitStatus(*computer, kTransferLimit, "paxlnk"), 0) << diagnostics();
  EXPECT_EQ(exitStatus(*terminal, kHangBound, "paxterm"), 0) << diagnostics();
  EXPECT_EQ(contentOf(computerPath("DATA.TXT")), "one\r\ntwo\r\n");
  const std::string errors = contentOf(dir_ + (c.paxlnk ? "/paxlnk.err" : "/paxterm.err"));
  const std::string report = "cannot create the trace file " + nowhere + ": " + c.reason +
                             (c.paxlnk ? "; the run was not traced\n" : "; running untraced\n");
  EXPECT_NE(errors.find(report), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(
    EachProgram, UntraceableTest,
    ::testing::Values(Untraceable{"paxlnk", true, false, "No such file or directory"},
                      Untraceable{"paxterm", false, false, "No such file or directory"},
                      Untraceable{"paxlnkFifo", true, true, "not a regular file"},
                      Untraceable{"paxtermFifo", false, true, "not a regular file"}));

struct WayOut {
  const char* name;
  int exitStatus;
  const char* lastEvent;  // the trace's last line ends with it
  const char* event;      // and this one is in it
};
void PrintTo(const WayOut& c, std::ostream* out) {
  *out << c.name;
}

class WayOutTest : public LinkFixture, public ::testing::WithParamInterface<WayOut> {};

// The terminal never answers; after paxlnk's first NAK the run ends by Esc or a signal, or it
// fails at once with a file that is not there. The first NAK comes a few milliseconds after the
// start; a run so slow to start that its NAK had not gone when the way out came (no NAK in the
// trace, where none is the premise's failure, not the trace's) is run again with a longer head
// start, always short of the next NAK ten seconds on.
TEST_P(WayOutTest, TheTraceIsWrittenWhole) {
  const WayOut& way = GetParam();
  const std::string name = way.name;
  writeFile(terminalPath("DATA.TXT"), "one\n");
  const std::vector<std::string> args =
      name == "failure" ? std::vector<std::string>{"TRANSMIT", "1", "115200", "GONE.TXT", "4", "1"}
                        : std::vector<std::string>{"RECEIVE", "1", "115200"};
  std::string trace;
  for (const auto headStart : {1500ms, 4000ms, 8000ms}) {
    std::filesystem::remove(computerPath("c.trace"));
    std::filesystem::remove(link_);  // a terminal killed last time leaves its link
    auto terminal = startTerminal({"send", "DATA.TXT", "--silent-after", "0"});
    auto computer = startComputer(args, true, {{"PAXLNK_TRACE", computerPath("c.trace")}});
    if (name != "failure") std::this_thread::sleep_for(headStart);
    if (name == "Esc") computer->type("\x1b");
    if (name == "SIGTERM") computer->signal(SIGTERM);
    EXPECT_EQ(exitStatus(*computer, kHangBound, "paxlnk"), way.exitStatus) << diagnostics();
    terminal.reset();
    trace = contentOf(computerPath("c.trace"));
    if (name == "failure" || !bytesOf(trace, "tx", "NAK").empty()) break;
  }

  expectTraceFormat(trace);
  const std::vector<std::string> lines = linesOf(trace);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().ends_with(way.lastEvent)) << trace;
  EXPECT_NE(trace.find(way.event), std::string::npos) << trace;
  if (name != "failure") {
    EXPECT_EQ(bytesOf(trace, "tx", "NAK").size(), 1u) << trace;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Each, WayOutTest,
    ::testing::Values(WayOut{"Esc", 2, R"(-- status "Receive operation failed")", "-- key Esc\n"},
                      WayOut{"SIGTERM", 128 + SIGTERM, "tx [15] NAK", R"(-- status "Handshake")"},
                      WayOut{"failure", 2, R"(-- status "Transmit operation failed")",
                             R"(-- status "Cannot open file")"}));

}  // namespace
}  // namespace paxlnk::e2e
