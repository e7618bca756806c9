// A station's folders are its own: another user who can write where they are plants a link
// in place of one (to a folder only root may read), and the station refuses it instead of
// following it. Planted before the start, the station does not start; planted later, that
// folder's work stops and the log says why. A file sent keeps its permission bits.
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <thread>

#include "e2e/station_fixture.h"

namespace paxlnk::e2e {
namespace {

constexpr const char* kLinkedFolder = "a symbolic link where a folder belongs";

class StationPlantedLinkTest : public StationFixture {
 protected:
  void SetUp() override {
    StationFixture::SetUp();
    // Another user may go into the test's folder and write in the station's.
    std::filesystem::permissions(dir_, std::filesystem::perms(0755));
    std::filesystem::permissions(dir_ + "/station", std::filesystem::perms(0777));
    // A folder only root may read, with a file only root may read in it.
    secret_ = dir_ + "/secret";
    std::filesystem::create_directory(secret_);
    putSettled(secret_ + "/SECRET.TXT", storedFile(textLines(3, 10, 7)), 0600);
    std::filesystem::permissions(secret_, std::filesystem::perms(0700));
  }

  // A file written long ago: settled, taken at once.
  static void putSettled(const std::string& path, const std::string& content, unsigned mode,
                         int age = 3600) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    writeFile(path, content);
    ::chmod(path.c_str(), mode);
    utimbuf old{::time(nullptr) - age, ::time(nullptr) - age};
    ::utime(path.c_str(), &old);
  }

  // `link` (in the station's folder) made by nobody, pointing at `target`.
  void plantAsNobody(const std::string& target, const std::string& link) {
    Spawn spawn;
    spawn.argv = kAsNobody;
    spawn.argv.insert(spawn.argv.end(), {"/bin/ln", "-s", target, stationPath(link)});
    spawn.stdoutPath = dir_ + "/plant.out";
    spawn.stderrPath = dir_ + "/plant.err";
    ChildProcess planting(spawn);
    ASSERT_EQ(planting.wait(kHangBound), 0) << contentOf(dir_ + "/plant.err");
    struct stat status {};
    ASSERT_EQ(::lstat(stationPath(link).c_str(), &status), 0);
    ASSERT_EQ(status.st_uid, 65534u) << "planted by nobody";
  }

  static void openToAll(const std::string& folder) {
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms(0777));
  }

  std::string secret_;
};

class PlantedBeforeStartTest : public StationPlantedLinkTest,
                               public ::testing::WithParamInterface<const char*> {};

TEST_P(PlantedBeforeStartTest, TheStationDoesNotStart) {
  const std::string link = GetParam();
  if (link.find('/') != std::string::npos) {
    openToAll(stationPath(link.substr(0, link.find('/'))));
  }
  plantAsNobody(secret_, link);
  auto station = startStation({"1"}, 1);
  EXPECT_EQ(exitStatus(*station, kHangBound, "paxlnk"), 1);
  EXPECT_NE(stationErrors().find(std::string(GetParam()) + ": " + kLinkedFolder), std::string::npos)
      << stationErrors();
  EXPECT_EQ(filesIn(secret_), std::vector<std::string>{"SECRET.TXT"});
}

INSTANTIATE_TEST_SUITE_P(Folders, PlantedBeforeStartTest,
                         ::testing::Values("outbox", "inbox", "outbox/sent", "inbox/.part"),
                         [](const auto& row) {
                           std::string name = row.param;
                           for (char& c : name) {
                             if (c == '/' || c == '.') c = '_';
                           }
                           return name;
                         });

struct LaterCase {
  const char* what;
  const char* link;               // planted once the station runs
  std::vector<const char*> open;  // folders other users may write, made before the start
  bool fileInOutbox;              // a file of the station's own waits in outbox/
  const char* said;               // in the log, once the terminal has called
};

class PlantedLaterTest : public StationPlantedLinkTest,
                         public ::testing::WithParamInterface<LaterCase> {};

TEST_P(PlantedLaterTest, ThatFoldersWorkStopsAndIsLogged) {
  const LaterCase& c = GetParam();
  for (const char* folder : c.open) openToAll(stationPath(folder));
  const std::string own = storedFile(textLines(4, 12, 3));
  if (c.fileInOutbox) putSettled(stationPath("outbox/OWN.TXT"), own, 0640);
  // The terminal calls every two seconds: the link is met at a call after it is planted.
  auto terminal = startTerminal(1, {"receive"});
  auto station = startStation({"1"}, 1);
  ASSERT_TRUE(awaitLogLine("COM1 waiting", kHangBound));
  plantAsNobody(secret_, c.link);
  EXPECT_TRUE(awaitLogLine(std::string(c.said) + ": " + kLinkedFolder, kHangBound));
  station->signal(SIGTERM);
  EXPECT_EQ(exitStatus(*station, kHangBound, "paxlnk"), 0);
  EXPECT_FALSE(std::filesystem::exists(terminalPath(1, "SECRET.TXT")));
  EXPECT_EQ(filesIn(secret_), std::vector<std::string>{"SECRET.TXT"});
}

INSTANTIATE_TEST_SUITE_P(Folders, PlantedLaterTest,
                         ::testing::Values(
                             // The port's own folder: the root-only file is never offered.
                             LaterCase{
                                 "port_folder", "outbox/COM1", {"outbox"}, false, "outbox/COM1"},
                             // The port's working folder: nothing is claimed into it.
                             LaterCase{"working_folder",
                                       "outbox/.sending/COM1",
                                       {"outbox", "outbox/.sending"},
                                       true,
                                       "outbox/.sending/COM1"}),
                         [](const auto& row) { return std::string(row.param.what); });

TEST_F(StationPlantedLinkTest, AFileSentOrSetAsideKeepsItsPermissionBits) {
  putSettled(stationPath("outbox/PRIVATE.TXT"), storedFile(textLines(5, 20, 4)), 0600);
  // Too long a line for TRANSMIT, and older: met first, and set aside at once.
  putSettled(stationPath("outbox/WIDE.TXT"), std::string(5000, 'w') + "\r\n", 0640, 7200);
  auto station = startStation({"1"}, 1);
  auto terminal = startTerminal(1, {"receive"});
  ASSERT_TRUE(awaitLogLine("COM1 sent PRIVATE.TXT", kHangBound));
  station->signal(SIGTERM);
  EXPECT_EQ(exitStatus(*station, kHangBound, "paxlnk"), 0);
  const auto modeOf = [](const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0u;
  };
  const std::vector<std::string> sent = filesIn(stationPath("outbox/sent"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(modeOf(stationPath("outbox/sent/" + sent[0])), 0600u);
  const std::vector<std::string> failed = filesIn(stationPath("outbox/failed"));
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(modeOf(stationPath("outbox/failed/" + failed[0])), 0640u);
}

}  // namespace
}  // namespace paxlnk::e2e
