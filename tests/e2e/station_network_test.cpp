// A station serving a network port: COM1 mapped to rfc2217:// or tcp:// on loopback, where
// Debian's ser2net serves the cradle's pseudo-terminal (paxterm's). Terminals one after
// another with the cradle empty between them, a port not served when the station starts
// (no server, or a server with no device): every file arrives whole, and the port is told
// gone once and back once each time, however often the station looks for it meanwhile.
#include <signal.h>

#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "e2e/station_network_fixture.h"

namespace paxlnk::e2e {
namespace {

// Long enough for the station to look for an empty cradle's device more than once (a look
// every 2 s).
constexpr auto kEmptyCradle = 3s;

class StationThroughServerTest : public StationNetworkTest,
                                 public ::testing::WithParamInterface<ServerKind> {};

// Two terminals in turn: each file arrives whole under the usual name. In between the cradle
// is empty: ser2net takes each of the station's connections and ends it at once, as it cannot
// open the device, and the port stays gone until a terminal is there again.
TEST_P(StationThroughServerTest, TerminalsInTurnArriveWholeAndAnEmptyCradleIsGoneOnce) {
  const auto first = textLines(50, 30, 1);
  const auto second = textLines(70, 30, 2);
  putTerminalFile("DATA.TXT", first);
  auto terminal = startTerminal(1, {"send", "DATA.TXT"});
  serveCradle(GetParam().accepter);
  auto station = startStationThroughServer({"1"});
  EXPECT_EQ(exitStatus(*terminal, kHangBound, "paxterm"), 0);
  ASSERT_TRUE(awaitLogLine("COM1 received DATA.TXT, 50 records", kHangBound));
  ASSERT_TRUE(awaitLogLine("COM1 gone", kHangBound));
  std::this_thread::sleep_for(kEmptyCradle);

  putTerminalFile("DATA.TXT", second);
  terminal = startTerminal(1, {"send", "DATA.TXT"});
  EXPECT_EQ(exitStatus(*terminal, kHangBound, "paxterm"), 0);
  const std::vector<std::string> events = {"waiting", "receiving", "received", "gone", "back",
                                           "waiting", "receiving", "received", "gone"};
  awaitPortEvents(events.size(), kHangBound);
  station->signal(SIGTERM);
  EXPECT_EQ(exitStatus(*station, kHangBound, "paxlnk"), 0);

  EXPECT_EQ(portEvents(), events);
  EXPECT_EQ(logLines("COM1 waiting " + portWord() + "$").size(), 2u) << log();  // after back
  const std::vector<std::string> inbox = filesIn(stationPath("inbox"));
  ASSERT_EQ(inbox.size(), 2u);
  std::set<std::string> contents;
  for (const std::string& name : inbox) {
    EXPECT_TRUE(std::regex_match(name, std::regex("\\d{8}T\\d{6}Z-COM1(-2)?-DATA\\.TXT"))) << name;
    EXPECT_EQ(logLines("COM1 received DATA.TXT, \\d+ records, inbox/" + name + "$").size(), 1u)
        << name;
    contents.insert(contentOf(stationPath("inbox/" + name)));
  }
  EXPECT_EQ(contents, (std::set<std::string>{storedFile(first), storedFile(second)}));
  EXPECT_NE(contentOf(stationPath("station.jsonl"))
                .find("\"port\":\"COM1\",\"device\":\"" + portWord() + "\",\"event\":\"received\""),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Ser2net, StationThroughServerTest, kServerKinds, kServerKindName);

// A port not served when the station starts: nothing listens at its address (a device server
// still booting), or ser2net does but has no device to open (the cradle empty). The port is
// gone, told once with why however often it is tried, and served as any other once a
// terminal is there behind a running server.
struct UnservedAtStart {
  const char* name;
  bool serverRunning;
  const char* cause;  // what the gone line ends with
};
void PrintTo(const UnservedAtStart& c, std::ostream* out) {
  *out << c.name;
}

class StationUnservedAtStartTest : public StationNetworkTest,
                                   public ::testing::WithParamInterface<UnservedAtStart> {};

TEST_P(StationUnservedAtStartTest, IsGoneOnceAndServedOnceThereIsATerminal) {
  const UnservedAtStart& c = GetParam();
  serveCradle(Accepter::kRfc2217);
  if (!c.serverRunning) server_->stop();  // its port known, nothing listening there
  auto station = startStationThroughServer({"1"});
  ASSERT_TRUE(awaitLogLine("COM1 gone", kHangBound));
  std::this_thread::sleep_for(kEmptyCradle);
  EXPECT_TRUE(station->running());
  const std::vector<std::string> gone = logLines("COM1 gone");
  ASSERT_EQ(gone.size(), 1u) << log();
  EXPECT_NE(gone[0].find(" COM1 gone " + portWord() + ": " +
                         (c.serverRunning ? "the server ended the connection at once (" : "")),
            std::string::npos)
      << gone[0];
  EXPECT_TRUE(gone[0].ends_with(c.cause)) << gone[0];

  const auto lines = textLines(40, 20, 3);
  putTerminalFile("DATA.TXT", lines);
  auto terminal = startTerminal(1, {"send", "DATA.TXT"});
  if (!c.serverRunning) server_->restart();
  EXPECT_EQ(exitStatus(*terminal, kHangBound, "paxterm"), 0);
  ASSERT_TRUE(awaitLogLine("COM1 received DATA.TXT, 40 records", kHangBound));
  station->signal(SIGTERM);
  EXPECT_EQ(exitStatus(*station, kHangBound, "paxlnk"), 0);

  std::vector<std::string> events = portEvents();
  events.resize(std::min<std::size_t>(events.size(), 5));  // a gone may follow the terminal's end
  EXPECT_EQ(events, (std::vector<std::string>{"gone", "back", "waiting", "receiving", "received"}));
  const std::vector<std::string> inbox = filesIn(stationPath("inbox"));
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_TRUE(contentOf(stationPath("inbox/" + inbox[0])) == storedFile(lines));
}

INSTANTIATE_TEST_SUITE_P(
    Ser2net, StationUnservedAtStartTest,
    ::testing::Values(
        UnservedAtStart{"ServerNotRunning", false,
                        ": the connection was refused (connect: Connection refused); is ser2net "
                        "or the device server running there, on that port?"},
        // The open itself, or the look that follows it, finds the connection ended: the
        // server's words are quoted when the open had them.
        UnservedAtStart{"CradleEmpty", true,
                        "; is the serial device there present, and not held by another client?"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace paxlnk::e2e
