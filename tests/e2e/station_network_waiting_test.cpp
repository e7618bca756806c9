// A station's network port losing its line in the middle of a transfer: the cradle replugged
// behind ser2net, and ser2net itself stopped and started again on the same port. A waiting
// case (tests/CMakeLists.txt): the transfers wait out the terminal's ten-second reads, and
// the lost one the station's hold of a hundred seconds.
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "e2e/station_network_fixture.h"

namespace paxlnk::e2e {
namespace {

// The held transfer's ten attempts of ten seconds, and a margin for a loaded machine.
constexpr auto kHoldRunsOut = 100s + 20s;

class StationLineLossTest : public StationNetworkTest,
                            public ::testing::WithParamInterface<ServerKind> {};

// The cradle's adapter unplugged and plugged in again behind the server mid-transfer (paxterm
// pulls its pseudo-terminal and makes a new one at the same link): ser2net ends the
// connection and cannot open the device until it is back. The transfer is held, told gone
// once and back once, and goes on to the whole file.
TEST_P(StationLineLossTest, ACradleRepluggedBehindTheServerMidTransferArrivesWhole) {
  const auto lines = textLines(300, 40, 4);
  putTerminalFile("DATA.TXT", lines);
  auto terminal =
      startTerminal(1, {"send", "DATA.TXT", "--replug-after", "60", "--replug-gap", "3000"});
  serveCradle(GetParam().accepter);
  auto station = startStationThroughServer({"1"});
  EXPECT_EQ(exitStatus(*terminal, 60s, "paxterm"), 0);
  ASSERT_TRUE(awaitLogLine("COM1 received DATA.TXT, 300 records", kHangBound));
  const std::vector<std::string> events = {"waiting", "receiving", "gone",
                                           "back",    "received",  "gone"};
  awaitPortEvents(events.size(), kHangBound);  // the cradle empty once the terminal has ended
  station->signal(SIGTERM);
  EXPECT_EQ(exitStatus(*station, kHangBound, "paxlnk"), 0);

  EXPECT_EQ(portEvents(), events);
  EXPECT_EQ(
      logLines("COM1 gone " + portWord() + ": .*; the transfer waits for the device to come back$")
          .size(),
      1u);
  const std::vector<std::string> inbox = filesIn(stationPath("inbox"));
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_TRUE(contentOf(stationPath("inbox/" + inbox[0])) == storedFile(lines));
}

INSTANTIATE_TEST_SUITE_P(Ser2net, StationLineLossTest, kServerKinds, kServerKindName);

// The records a part file holds (CR LF after each).
long storedRecords(const std::string& content) {
  long records = 0;
  for (std::size_t at = content.find("\r\n"); at != std::string::npos;
       at = content.find("\r\n", at + 2)) {
    ++records;
  }
  return records;
}

// ser2net stopped while records flow, and started again on the same port. The station logs
// the line lost and goes on; the transfer is held for the terminal's attempts, but this
// terminal went with its line (its pseudo-terminal closed under it), so the hold runs out
// and the transfer fails with its records in the part file. Meanwhile the server is back,
// and serves the next terminal, whose file arrives.
TEST_F(StationNetworkTest, AServerStoppedMidTransferAndStartedAgainServesTheNextTerminal) {
  const auto cut = textLines(1000, 40, 5);  // about 22 s on the line modelled at 19200 bit/s
  putTerminalFile("DATA.TXT", cut);
  auto terminal = startTerminal(1, {"send", "DATA.TXT", "--baud", "19200"});
  serveCradle(Accepter::kRfc2217);
  auto station = startStationThroughServer({"1"});
  ASSERT_TRUE(awaitLogLine("COM1 receiving DATA.TXT, 1000 records", kHangBound));
  std::vector<std::string> parts;
  const auto deadline = std::chrono::steady_clock::now() + kHangBound;
  while (parts.empty() && std::chrono::steady_clock::now() < deadline) {
    parts = filesIn(stationPath("inbox/.part"));
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(parts.size(), 1u);
  const std::string part = stationPath("inbox/.part/" + parts[0]);
  while (storedRecords(contentOf(part)) < 50 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_GE(storedRecords(contentOf(part)), 50) << "the transfer did not get going";

  server_->stop();
  ASSERT_TRUE(awaitLogLine("COM1 gone " + portWord() + ": .*; the transfer waits for the device",
                           kHangBound));
  EXPECT_NE(exitStatus(*terminal, kHangBound, "paxterm"), 0);
  server_->restart();
  ASSERT_TRUE(awaitLogLine("COM1 failed DATA.TXT", kHoldRunsOut));
  EXPECT_TRUE(station->running());
  const std::string kept = contentOf(part);
  const long records = storedRecords(kept);
  EXPECT_TRUE(storedFile(cut).compare(0, kept.size(), kept) == 0);
  EXPECT_EQ(
      logLines("COM1 failed DATA.TXT, " + std::to_string(records) + " records, inbox/\\.part/" +
               parts[0] + ": the line was lost, in the data stage$")
          .size(),
      1u);

  const auto next = textLines(40, 20, 6);
  putTerminalFile("DATA.TXT", next);
  terminal = startTerminal(1, {"send", "DATA.TXT"});
  EXPECT_EQ(exitStatus(*terminal, kHangBound, "paxterm"), 0);
  ASSERT_TRUE(awaitLogLine("COM1 received DATA.TXT, 40 records", kHangBound));
  station->signal(SIGTERM);
  EXPECT_EQ(exitStatus(*station, kHangBound, "paxlnk"), 0);

  std::vector<std::string> events = portEvents();
  events.resize(std::min<std::size_t>(events.size(), 8));  // a gone may follow the terminal's end
  EXPECT_EQ(events, (std::vector<std::string>{"waiting", "receiving", "gone", "failed", "back",
                                              "waiting", "receiving", "received"}));
  // Advice about the line is a line of its port, said once however often the port reopened,
  // and nothing reaches stderr without its time and port.
  EXPECT_LE(logLines("COM1 notice ").size(), 1u) << log();
  EXPECT_EQ(stationErrors(), "");
  const std::vector<std::string> inbox = filesIn(stationPath("inbox"));
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_TRUE(contentOf(stationPath("inbox/" + inbox[0])) == storedFile(next));
}

}  // namespace
}  // namespace paxlnk::e2e
