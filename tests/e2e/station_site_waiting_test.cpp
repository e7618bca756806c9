// A site's cradles served by one station: eight terminals at once, staggered, some on a bad
// line, one sending the same name twice, one with a hostile name, one replugged mid-transfer
// and one unplugged for good; every arrival kept, and every event in the log and the JSON log.
// A waiting case (tests/CMakeLists.txt): the terminals wait out ten-second reads after their
// faults, so this file is built apart, runs in the Release build only, under the ctest label
// "waiting".
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "e2e/station_fixture.h"

namespace paxlnk::e2e {
namespace {

using StationSiteTest = StationFixture;

const std::regex kPlainLine(
    "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ (COM\\d+|-) "
    "(waiting|receiving|received|sending|sent|failed|gone|back|hook-failed|stopping)( .*)?");
// A JSON string as jsonString writes it (no raw quote, backslash or control byte; escapes
// allowed), or null.
const std::string kJsonText = R"re(("([^"\\\x00-\x1F]|\\.)*"|null))re";
const std::regex kJsonLine(
    R"re(\{"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ","port":("COM\d+"|null),"device":)re" +
    kJsonText + R"re(,"event":"(received|sent|failed|hook-failed)","name":)re" + kJsonText +
    R"re(,"path":)re" + kJsonText +
    R"re(,"record_length":(\d+|null),"records":(\d+|null),"cause":)re" + kJsonText + R"re(\})re");

bool printableLines(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return c == '\n' || (c >= 0x20 && c <= 0x7E); });
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The inbox's arrivals of one port.
std::vector<std::string> arrivalsOf(const std::vector<std::string>& inbox, int port) {
  std::vector<std::string> found;
  const std::string word = "-COM" + std::to_string(port) + "-";
  for (const std::string& name : inbox) {
    if (name.find(word) != std::string::npos) found.push_back(name);
  }
  return found;
}

TEST_F(StationSiteTest, EightCradlesAtOnceEveryArrivalKeptEveryEventLogged) {
  const auto plain = textLines(300, 40, 1);
  const auto corrupted = textLines(200, 40, 2);
  const auto dropped = textLines(300, 40, 3);
  const auto firstOfTwo = textLines(50, 30, 4);
  const auto secondOfTwo = textLines(70, 30, 44);
  const auto replugged = textLines(200, 40, 6);
  const auto unplugged = textLines(1000, 40, 7);
  const auto confined = textLines(20, 20, 8);
  auto station = startStation({"1", "2", "3", "4", "5", "6", "7", "8"}, 8);
  // The cradles are empty when the station starts: each port is gone until its terminal
  // makes its line, and is opened then.
  const std::vector<std::pair<int, std::vector<std::string>>> terminals = {
      {1, {"send", "DATA.TXT"}},
      {2, {"send", "DATA.TXT", "--corrupt", "0.001", "--seed", "5"}},
      {3, {"send", "DATA.TXT", "--drop", "0.001", "--seed", "7"}},
      {4, {"send", "DATA.TXT"}},
      {5, {"send", "DATA.TXT", "--name", "\x1b]2;x\x07"}},
      {6, {"send", "DATA.TXT", "--replug-after", "60", "--replug-gap", "700"}},
      {7, {"send", "DATA.TXT", "--baud", "9600"}},
      {8, {"send", "DATA.TXT", "--name", "../../x.TXT"}},
  };
  const std::map<int, const std::vector<std::string>*> sent = {
      {1, &plain}, {2, &corrupted}, {3, &dropped},   {4, &firstOfTwo},
      {5, &plain}, {6, &replugged}, {7, &unplugged}, {8, &confined}};
  std::map<int, std::unique_ptr<ChildProcess>> running;
  for (const auto& [port, args] : terminals) {
    std::filesystem::create_directories(dir_ + "/terminal" + std::to_string(port));
    writeFile(terminalPath(port, "DATA.TXT"), linesFile(*sent.at(port)));
    running[port] = startTerminal(port, args);
    std::this_thread::sleep_for(150ms);
  }

  // COM7's terminal is taken out of its cradle for good once its data stage is under way.
  ASSERT_TRUE(awaitLogLine("COM7 receiving DATA.TXT", kHangBound));
  std::this_thread::sleep_for(2s);
  running[7]->signal(SIGKILL);
  // Its device goes with it, as an unplugged adapter's does. Left behind, the link would name a
  // pseudo-terminal number that the next one made on this machine takes (another test's), and
  // the station, trying its port again, would open that.
  std::filesystem::remove(link(7));
  ASSERT_TRUE(awaitLogLine("COM7 gone .*waits for the device", kHangBound));

  // COM4's terminal sends the same name again once the first has arrived.
  ASSERT_TRUE(awaitLogLine("COM4 received DATA.TXT", kHangBound));
  EXPECT_EQ(exitStatus(*running[4], kHangBound, "paxterm COM4"), 0);
  writeFile(terminalPath(4, "DATA.TXT"), linesFile(secondOfTwo));
  running[4] = startTerminal(4, {"send", "DATA.TXT"});

  for (int port : {1, 2, 3, 4, 6, 8}) {
    EXPECT_EQ(exitStatus(*running[port], 60s, ("paxterm COM" + std::to_string(port)).c_str()), 0);
  }
  ASSERT_TRUE(awaitLogLine("COM5 failed", kHangBound));
  station->signal(SIGTERM);
  EXPECT_EQ(exitStatus(*station, kHangBound, "paxlnk"), 0);

  const std::vector<std::string> inbox = filesIn(stationPath("inbox"));
  for (int port : {1, 2, 3, 6}) {
    SCOPED_TRACE("COM" + std::to_string(port));
    const std::vector<std::string> arrivals = arrivalsOf(inbox, port);
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_TRUE(arrivals[0].ends_with("-COM" + std::to_string(port) + "-DATA.TXT"));
    EXPECT_TRUE(contentOf(stationPath("inbox/" + arrivals[0])) == storedFile(*sent.at(port)));
  }
  // The same name twice: two arrivals, neither replacing the other.
  const std::vector<std::string> twice = arrivalsOf(inbox, 4);
  ASSERT_EQ(twice.size(), 2u);
  const std::set<std::string> contents = {contentOf(stationPath("inbox/" + twice[0])),
                                          contentOf(stationPath("inbox/" + twice[1]))};
  EXPECT_EQ(contents, (std::set<std::string>{storedFile(firstOfTwo), storedFile(secondOfTwo)}));
  // A name with a path is kept as RECEIVE keeps it; a name with control bytes is refused.
  ASSERT_EQ(arrivalsOf(inbox, 8).size(), 1u);
  EXPECT_TRUE(arrivalsOf(inbox, 8)[0].ends_with("-COM8-x.TXT"));
  EXPECT_TRUE(arrivalsOf(inbox, 5).empty());
  EXPECT_FALSE(
      logLines("COM5 failed \\\\x1B\\]2;x\\\\x07.*control characters are refused").empty());

  // The replugged cradle went and came back in the middle of its transfer.
  const std::string com6 = log().substr(log().find("COM6 receiving"));
  EXPECT_LT(com6.find("COM6 gone"), com6.find("COM6 back"));
  EXPECT_LT(com6.find("COM6 back"), com6.find("COM6 received"));

  // The one unplugged for good was held until the stop, which cut it: its records are in its
  // part file, a beginning of what it sent.
  const std::vector<std::string> cut =
      logLines("COM7 failed DATA.TXT, \\d+ records, inbox/\\.part/");
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_NE(cut[0].find("stopped with the station"), std::string::npos);
  const std::string partPath = cut[0].substr(cut[0].find("inbox/.part/"));
  const std::string part = contentOf(stationPath(partPath.substr(0, partPath.find(':'))));
  EXPECT_GT(part.size(), 0u);
  EXPECT_EQ(part.size() % 42, 0u);
  EXPECT_TRUE(storedFile(unplugged).compare(0, part.size(), part) == 0);
  EXPECT_LT(log().find(" - stopping SIGTERM"), log().find(cut[0]));

  // The log: one plain line per event, nothing a terminal could take for a command; the JSON
  // log: one object per arrival and per failure.
  EXPECT_TRUE(printableLines(log()));
  for (const std::string& line : linesOf(log())) {
    EXPECT_TRUE(std::regex_match(line, kPlainLine)) << line;
  }
  const std::vector<std::string> journal = linesOf(contentOf(stationPath("station.jsonl")));
  long receivedLines = 0;
  for (const std::string& line : journal) {
    EXPECT_TRUE(std::regex_match(line, kJsonLine)) << line;
    if (line.find("\"event\":\"received\"") != std::string::npos) ++receivedLines;
  }
  EXPECT_EQ(receivedLines, 7);
  EXPECT_EQ(static_cast<long>(logLines("COM\\d+ received ").size()), 7);
}

}  // namespace
}  // namespace paxlnk::e2e
