// Terminals set to receive, served by a station from its outbox: each port's own files first,
// then the files for any port. A terminal that calls with nothing waiting, told once, and the
// order of the outbox are shown in virtual time (tests/station/port_worker_test.cpp).
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>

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
      "COM1 sent ORDER.TXT, 40 records, outbox/sent/\\d{8}T\\d{6}Z-COM1-ORDER.TXT", 20s));
  // COM1's terminal stays on its line after the termination, as a terminal does.
  EXPECT_EQ(contentOf(terminalPath(1, "ORDER.TXT")), forCom1);

  auto second = startTerminal(2, {"receive"});
  ASSERT_TRUE(awaitLogLine("COM2 sent PRICES.TXT, 25 records", 20s));
  EXPECT_EQ(contentOf(terminalPath(2, "PRICES.TXT")), forAny);
  station->signal(SIGTERM);
  EXPECT_EQ(exitStatus(*station, 10s, "paxlnk"), 0);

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

}  // namespace
}  // namespace paxlnk::e2e
