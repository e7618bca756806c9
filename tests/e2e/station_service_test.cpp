// The station as a service manager runs it: its lines in the journal's form when stdout is the
// journal's stream, and a hook that cannot run found at the start. Short cases: no transfer.
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

#include "e2e/station_fixture.h"

namespace paxlnk::e2e {
namespace {

class StationServiceTest : public StationFixture {};

// JOURNAL_STREAM names stdout's file: each line starts with its priority and carries no time
// of its own. A port whose device is not there is gone (a warning), the stop informational.
TEST_F(StationServiceTest, UnderTheJournalEachLineHasItsPriorityAndNoTime) {
  const std::string out = dir_ + "/station.out";
  writeFile(out, "");
  struct stat node {};
  ASSERT_EQ(::stat(out.c_str(), &node), 0);
  const std::string stream = std::to_string(node.st_dev) + ":" + std::to_string(node.st_ino);
  auto station = startStation({"1"}, 1, {{"JOURNAL_STREAM", stream}});  // no terminal: gone
  ASSERT_TRUE(awaitLogLine("^<4>COM1 gone ", 10s));
  station->signal(SIGTERM);
  EXPECT_EQ(exitStatus(*station, 10s, "paxlnk"), 0);
  EXPECT_EQ(logLines("^<6>- stopping SIGTERM$").size(), 1u) << log();
  EXPECT_EQ(logLines("^<[0-7]>COM1 |^<[0-7]>- ").size(), logLines("").size()) << log();
  EXPECT_TRUE(logLines("\\d{4}-\\d\\d-\\d\\dT").empty()) << log();

  // Another stream (stdout redirected since): the plain lines with their time.
  auto plain = startStation({"1"}, 1, {{"JOURNAL_STREAM", "1:2"}});
  ASSERT_TRUE(awaitLogLine("^\\d{4}-\\d\\d-\\d\\dT[0-9:]+Z COM1 gone ", 10s));
  plain->signal(SIGTERM);
  EXPECT_EQ(exitStatus(*plain, 10s, "paxlnk"), 0);
}

// A hook that cannot run ends the station at its start, with the reason, before any port is
// opened or any folder made.
TEST_F(StationServiceTest, AHookThatCannotRunIsFoundAtTheStart) {
  const std::string notExecutable = dir_ + "/hook.sh";
  writeFile(notExecutable, "#!/bin/sh\n");
  ::chmod(notExecutable.c_str(), 0644);
  const struct {
    std::string hook;
    std::string reason;
  } cases[] = {
      {dir_ + "/missing", "PAXLNK_STATION_HOOK=" + dir_ + "/missing: No such file or directory"},
      {dir_, "PAXLNK_STATION_HOOK=" + dir_ + ": a directory, not a program"},
      // No execute bit at all: refused even to root.
      {notExecutable,
       "PAXLNK_STATION_HOOK=" + notExecutable + ": not executable: Permission denied"},
      {"no-such-hook-program",
       "PAXLNK_STATION_HOOK=no-such-hook-program: no program of that name on PATH (name it "
       "with its full path)"},
  };
  for (const auto& c : cases) {
    auto station = startStation({"1"}, 1, {{"PAXLNK_STATION_HOOK", c.hook}});
    EXPECT_EQ(exitStatus(*station, 10s, "paxlnk"), 1) << c.hook;
    EXPECT_EQ(stationErrors(), "paxlnk: " + c.reason + "\n");
    EXPECT_EQ(log(), "") << c.hook;
    EXPECT_FALSE(std::filesystem::exists(stationPath("station.jsonl"))) << c.hook;
  }
}

}  // namespace
}  // namespace paxlnk::e2e
