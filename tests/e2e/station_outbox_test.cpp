// Terminals set to receive, served by a station from its outbox: each port's own files first,
// then the files for any port; paxterm stopped while it calls, and waiting again after an open
// that sent nothing. A terminal that calls with nothing waiting, told once and sent the file
// that came meanwhile, and the order of the outbox are shown in virtual time
// (tests/station/port_worker_test.cpp).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <thread>

#include "e2e/station_fixture.h"

namespace paxlnk::e2e {
namespace {

class StationOutboxTest : public StationFixture {
 protected:
  // A file put there long ago: settled, taken at once.
  static void putInOutbox(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    writeFile(path, content);
    utimbuf old{::time(nullptr) - 3600, ::time(nullptr) - 3600};
    ::utime(path.c_str(), &old);
  }
};

TEST_F(StationOutboxTest, EachCallingTerminalGetsItsPortsFileFirstThenOneForAnyPort) {
  const std::string forCom1 = storedFile(textLines(40, 30, 1));
  const std::string forAny = storedFile(textLines(25, 16, 2));
  putInOutbox(stationPath("outbox/COM1/ORDER.TXT"), forCom1);
  putInOutbox(stationPath("outbox/PRICES.TXT"), forAny);
  auto first = startTerminal(1, {"receive"});
  auto station = startStation({"1", "2"}, 2);
  ASSERT_TRUE(awaitLogLine(
      "COM1 sent ORDER.TXT, 40 records, outbox/sent/\\d{8}T\\d{6}Z-COM1-ORDER.TXT", kHangBound));
  EXPECT_EQ(contentOf(terminalPath(1, "ORDER.TXT")), forCom1);
  // COM1's terminal stays on its line after the termination until the station has moved on:
  // its next offer, a NAK, ends paxterm's receive with the file complete.
  EXPECT_EQ(exitStatus(*first, kHangBound, "paxterm"), 0);
  EXPECT_NE(contentOf(dir_ + "/terminal1.out").find("paxterm: receive completed"),
            std::string::npos);

  auto second = startTerminal(2, {"receive"});
  ASSERT_TRUE(awaitLogLine("COM2 sent PRICES.TXT, 25 records", kHangBound));
  EXPECT_EQ(contentOf(terminalPath(2, "PRICES.TXT")), forAny);
  station->signal(SIGTERM);
  EXPECT_EQ(exitStatus(*station, kHangBound, "paxlnk"), 0);

  const std::vector<std::string> sent = filesIn(stationPath("outbox/sent"));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0].ends_with("-COM1-ORDER.TXT") || sent[1].ends_with("-COM1-ORDER.TXT"));
  EXPECT_TRUE(filesIn(stationPath("outbox")).empty());
  EXPECT_TRUE(filesIn(stationPath("outbox/COM1")).empty());
  EXPECT_EQ(logLines("\"event\":").size(), 0u);  // the JSON lines are in their own file
  EXPECT_NE(
      contentOf(stationPath("station.jsonl")).find("\"event\":\"sent\",\"name\":\"ORDER.TXT\""),
      std::string::npos);
}

// Stopped while it calls for a file, paxterm still says how far it came.
TEST_F(StationOutboxTest, ATerminalStoppedWhileItCallsGivesItsSummary) {
  auto terminal = startTerminal(1, {"receive"});
  auto station = startStation({"1"}, 1);
  ASSERT_TRUE(awaitLogLine("COM1 waiting .*a terminal called", kHangBound));
  terminal->signal(SIGTERM);
  EXPECT_EQ(exitStatus(*terminal, kHangBound, "paxterm"), 128 + SIGTERM);
  const std::string summary = contentOf(dir_ + "/terminal1.out");
  EXPECT_NE(summary.find("paxterm: receive failed: stopped by signal 15\n  0 records"),
            std::string::npos)
      << summary;
  station->signal(SIGTERM);
  EXPECT_EQ(exitStatus(*station, kHangBound, "paxlnk"), 0);
}

// A computer that opens the line and closes it before a byte (a probe, a health check) has
// not begun: the terminal waits for the next open, and the transfer that follows completes.
TEST_F(StationOutboxTest, ATerminalWaitsAgainAfterAnOpenThatSentNothing) {
  std::filesystem::create_directories(dir_ + "/terminal1");
  writeFile(terminalPath(1, "DATA.TXT"), linesFile(textLines(5, 10, 1)));
  auto terminal = startTerminal(1, {"send", "DATA.TXT"});
  const int probe = ::open(link(1).c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(probe, 0);
  ::close(probe);
  const auto deadline = std::chrono::steady_clock::now() + kHangBound;
  while (contentOf(dir_ + "/terminal1.err").find("waiting for it again") == std::string::npos &&
         terminal->running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_NE(
      contentOf(dir_ + "/terminal1.err")
          .find("paxterm: the computer closed the line before it began; waiting for it again"),
      std::string::npos)
      << contentOf(dir_ + "/terminal1.err");
  auto station = startStation({"1"}, 1);
  ASSERT_TRUE(awaitLogLine("COM1 received DATA.TXT, 5 records", kHangBound));
  EXPECT_EQ(exitStatus(*terminal, kHangBound, "paxterm"), 0);
  station->signal(SIGTERM);
  EXPECT_EQ(exitStatus(*station, kHangBound, "paxlnk"), 0);
}

}  // namespace
}  // namespace paxlnk::e2e

namespace paxlnk::e2e {
namespace {

// A sparse file of 64 GiB without a line end waits before a file that can be sent: the
// terminal's call is answered within its wait, the huge one set aside with its reason.
TEST_F(StationOutboxTest, AHugeFileIsSetAsideWithoutHoldingUpTheCall) {
  const std::string huge = stationPath("outbox/HUGE.DAT");
  putInOutbox(huge, "");
  ASSERT_EQ(::truncate(huge.c_str(), off_t{64} << 30), 0);
  utimbuf older{::time(nullptr) - 7200, ::time(nullptr) - 7200};
  ::utime(huge.c_str(), &older);
  const std::string wanted = storedFile(textLines(10, 20, 5));
  putInOutbox(stationPath("outbox/WANTED.TXT"), wanted);
  auto terminal = startTerminal(1, {"receive"});
  auto station = startStation({"1"}, 1);
  ASSERT_TRUE(
      awaitLogLine("COM1 failed HUGE.DAT, outbox/failed/\\S+: .*a line of more than", kHangBound));
  ASSERT_TRUE(awaitLogLine("COM1 sent WANTED.TXT, 10 records", kHangBound));
  EXPECT_EQ(contentOf(terminalPath(1, "WANTED.TXT")), wanted);
  station->signal(SIGTERM);
  EXPECT_EQ(exitStatus(*station, kHangBound, "paxlnk"), 0);
  EXPECT_EQ(filesIn(stationPath("outbox/failed")).size(), 1u);
}

}  // namespace
}  // namespace paxlnk::e2e
