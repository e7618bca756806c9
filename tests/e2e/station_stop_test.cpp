// A station stopped by a signal in the middle of a transfer: exit 0, the transfer cut with its
// records kept in its part file, and the cut in the log lines and the JSON log.
#include <signal.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "e2e/station_fixture.h"

namespace paxlnk::e2e {
namespace {

class StationStopTest : public StationFixture, public ::testing::WithParamInterface<int> {
 protected:
  // True once `path` holds at least `bytes` bytes.
  static bool grown(const std::string& path, long bytes, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    struct stat status {};
    while (std::chrono::steady_clock::now() < deadline) {
      if (::stat(path.c_str(), &status) == 0 && status.st_size >= bytes) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // The one part file in inbox/.part once it holds ten records of 20 bytes and their line ends
  // (within 15 s); empty when there is none, or it did not grow so far.
  std::string partFileWithTenRecords() {
    std::vector<std::string> parts;
    for (int i = 0; i < 100 && parts.empty(); ++i) {
      parts = filesIn(stationPath("inbox/.part"));
      std::this_thread::sleep_for(20ms);
    }
    if (parts.size() != 1) return "";
    const std::string part = stationPath("inbox/.part/" + parts[0]);
    return grown(part, 10 * 22, kHangBound) ? part : "";
  }
};

// At 9600 bit/s the 400 records take about ten seconds: the signal lands in the data stage.
TEST_P(StationStopTest, AStopSignalCutsTheTransferKeepsItsRecordsAndExits0) {
  const int signalNumber = GetParam();
  const auto lines = textLines(400, 20, 9);
  std::filesystem::create_directories(dir_ + "/terminal1");
  writeFile(terminalPath(1, "DATA.TXT"), linesFile(lines));
  auto terminal = startTerminal(1, {"send", "DATA.TXT", "--baud", "9600"});
  auto station = startStation({"1:9600"}, 1);
  ASSERT_TRUE(awaitLogLine("COM1 receiving DATA.TXT, 400 records", kHangBound));
  const std::string part = partFileWithTenRecords();
  ASSERT_FALSE(part.empty()) << "no part file of ten records: " << log();
  const std::string partName = std::filesystem::path(part).filename().string();
  station->signal(signalNumber);
  EXPECT_EQ(exitStatus(*station, kHangBound, "paxlnk"), 0);

  const std::string kept = contentOf(part);
  const long records = static_cast<long>(kept.size() / 22);
  EXPECT_EQ(kept.size() % 22, 0u);
  EXPECT_TRUE(storedFile(lines).compare(0, kept.size(), kept) == 0);
  EXPECT_LT(records, 400);
  const std::string stopping = std::string(" - stopping SIG") + ::sigabbrev_np(signalNumber);
  const std::string cut = "COM1 failed DATA.TXT, " + std::to_string(records) +
                          " records, inbox/.part/" + partName +
                          ": stopped with the station, in the data stage";
  ASSERT_NE(log().find(stopping), std::string::npos) << log();
  EXPECT_LT(log().find(stopping), log().find(cut)) << log();
  EXPECT_NE(contentOf(stationPath("station.jsonl"))
                .find("\"event\":\"failed\",\"name\":\"DATA.TXT\",\"path\":\"inbox/.part/" +
                      partName + "\",\"record_length\":20,\"records\":" + std::to_string(records)),
            std::string::npos);
  EXPECT_TRUE(filesIn(stationPath("inbox")).empty());
}

INSTANTIATE_TEST_SUITE_P(EachStopSignal, StationStopTest,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& test) { return std::string(::sigabbrev_np(test.param)); });

using StationSetUpTest = StationFixture;

TEST_F(StationSetUpTest, APortThatDoesNotOpenIsWaitedForAndAFolderThatCannotBeMadeIsNot) {
  // Nothing at COM1: the port is gone, the station goes on until stopped. Each port has a
  // trace of its own when one is asked for.
  auto station = startStation({"1", "2"}, 2, {{"PAXLNK_TRACE", dir_ + "/trace"}});
  ASSERT_TRUE(awaitLogLine("COM1 gone .*does not exist", kHangBound));
  auto terminal = startTerminal(2, {"receive"});
  ASSERT_TRUE(awaitLogLine("COM2 back", kHangBound));
  std::this_thread::sleep_for(1500ms);  // the first offer
  EXPECT_TRUE(station->running());
  station->signal(SIGTERM);
  EXPECT_EQ(exitStatus(*station, kHangBound, "paxlnk"), 0);
  EXPECT_NE(contentOf(dir_ + "/trace.COM2").find("tx [15] NAK"), std::string::npos);
  EXPECT_EQ(contentOf(dir_ + "/trace.COM1"), "");

  // An inbox that is a file: no station can work there.
  std::filesystem::remove_all(stationPath("inbox"));
  writeFile(stationPath("inbox"), "not a folder");
  auto refused = startStation({"1"}, 1);
  EXPECT_EQ(exitStatus(*refused, kHangBound, "paxlnk"), 1);
  EXPECT_NE(stationErrors().find("paxlnk: cannot make the station's folders: inbox"),
            std::string::npos)
      << stationErrors();
}

}  // namespace
}  // namespace paxlnk::e2e

namespace paxlnk::e2e {
namespace {

// A device that appears before udev has set its permissions is refused at first: tried again
// shortly and then slowly, it is opened once it may be, never given up on.
TEST_F(StationSetUpTest, ADeviceItMayNotOpenYetIsTriedAgainUntilItMay) {
  ::chmod(dir_.c_str(), 0777);
  ::chmod(stationPath("").c_str(), 0777);
  auto terminal = startTerminal(1, {"receive"});
  const std::string slave = std::filesystem::read_symlink(link(1));
  ASSERT_EQ(::chmod(slave.c_str(), 0600), 0);  // root's alone, as a device udev has not set up
  auto station = startStation({"1"}, 1, {}, kAsNobody);
  ASSERT_TRUE(awaitLogLine("COM1 gone .*[Pp]ermission denied", kHangBound));
  EXPECT_TRUE(logLines("COM1 waiting").empty());
  ASSERT_EQ(::chmod(slave.c_str(), 0666), 0);
  ASSERT_TRUE(awaitLogLine("COM1 back", kHangBound));
  station->signal(SIGTERM);
  EXPECT_EQ(exitStatus(*station, kHangBound, "paxlnk"), 0);
}

// A port whose work ignores the stop (COM1 of stuck_port_station sleeps out a minute) holds
// up the station's stop by its deadline of a second, not the minute: the station says so and
// exits, while COM2's transfer, cut by the same stop, keeps its records in its part file.
TEST_F(StationStopTest, APortThatIgnoresTheStopHoldsTheExitUpByASecondOnly) {
  const auto lines = textLines(400, 20, 5);
  std::filesystem::create_directories(dir_ + "/terminal2");
  writeFile(terminalPath(2, "DATA.TXT"), linesFile(lines));
  auto terminal = startTerminal(2, {"send", "DATA.TXT", "--baud", "9600"});
  auto station = startStation({"1", "2:9600"}, 2, {}, {STUCK_PORT_STATION_BINARY});
  ASSERT_TRUE(awaitLogLine("COM2 receiving DATA.TXT, 400 records", kHangBound));
  const std::string part = partFileWithTenRecords();
  ASSERT_FALSE(part.empty()) << "no part file of ten records: " << log();
  const auto signalled = std::chrono::steady_clock::now();
  station->signal(SIGTERM);
  EXPECT_EQ(exitStatus(*station, kHangBound, "stuck_port_station"), 0);
  // The deadline and the exit's own work; the stuck port alone would take a minute.
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, 8s);

  EXPECT_EQ(logLines("COM1 failed .*the port's work did not end within 1 s of the stop").size(), 1u)
      << log();
  const std::string kept = contentOf(part);
  EXPECT_GT(kept.size(), 0u);
  EXPECT_EQ(kept.size() % 22, 0u);
  EXPECT_TRUE(storedFile(lines).compare(0, kept.size(), kept) == 0);
  EXPECT_EQ(
      logLines("COM2 failed DATA.TXT, " + std::to_string(kept.size() / 22) + " records").size(), 1u)
      << log();
}

}  // namespace
}  // namespace paxlnk::e2e
