// The program PAXLNK_STATION_HOOK names, after each arrival: started without a shell, told the
// arrival in its argument and environment, and never holding a transfer up.
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <thread>

#include "e2e/station_fixture.h"

namespace paxlnk::e2e {
namespace {

class StationHookTest : public StationFixture {
 protected:
  // The #! line and the execute bits let the path be started directly as a program, with no shell
  // command line around it.
  std::string writeHook(const std::string& body) {
    const std::string path = dir_ + "/hook.sh";
    writeFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
  }
  // Polls every 20 ms and checks the deadline only after a failed stat, so a file already there
  // counts even with a zero limit. It proves existence, not completeness: the writer has to move a
  // finished file into place.
  static bool appears(const std::string& path, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    struct stat status {};
    while (::stat(path.c_str(), &status) != 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(StationHookTest, TheHookIsToldTheArrivalAndNoByteOfTheNameRunsAsACommand) {
  const std::string told = dir_ + "/told";
  const std::string hook = writeHook(
      "printf '%s\\n' \"$1\" \"$PAXLNK_PORT\" \"$PAXLNK_DEVICE\" "
      "\"$PAXLNK_NAME\" \"$PAXLNK_RECORD_LENGTH\" \"$PAXLNK_RECORDS\""
      " \"$PWD\" > " +
      told + ".new && mv " + told + ".new " + told + "\necho copied\necho 'slow share' >&2\n");
  const auto lines = textLines(6, 10, 3);
  std::filesystem::create_directories(dir_ + "/terminal1");
  writeFile(terminalPath(1, "DATA.TXT"), linesFile(lines));
  auto terminal = startTerminal(1, {"send", "DATA.TXT", "--name", "$(touch x);x"});
  auto station = startStation({"1"}, 1, {{"PAXLNK_STATION_HOOK", hook}});
  ASSERT_TRUE(awaitLogLine("COM1 received", kHangBound));
  ASSERT_TRUE(appears(told, kHangBound));
  station->signal(SIGTERM);
  EXPECT_EQ(exitStatus(*station, kHangBound, "paxlnk"), 0);

  const std::vector<std::string> inbox = filesIn(stationPath("inbox"));
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_TRUE(inbox[0].ends_with("-COM1-$(touch x);x"));
  EXPECT_EQ(linesOf(contentOf(told)),
            (std::vector<std::string>{stationPath("inbox/" + inbox[0]), "COM1", link(1),
                                      "$(touch x);x", "10", "6", dir_ + "/station"}));
  EXPECT_EQ(contentOf(stationPath("inbox/" + inbox[0])), storedFile(lines));
  // The hook's own output: lines of its port with their time, none of it raw on stderr.
  EXPECT_EQ(logLines("Z COM1 hook-output \\$\\(touch x\\);x: copied$").size(), 1u) << log();
  EXPECT_EQ(logLines("Z COM1 hook-output \\$\\(touch x\\);x: slow share$").size(), 1u) << log();
  EXPECT_EQ(stationErrors(), "");
  for (const std::string& folder :
       {dir_, dir_ + "/station", dir_ + "/station/inbox", dir_ + "/terminal1", std::string("/")}) {
    EXPECT_FALSE(std::filesystem::exists(folder + "/x")) << folder << "/x was made";
  }
}

// The first hook of COM1 hangs: COM1's next arrival and COM2's arrivals come as ever; at the
// stop the hooks running are ended and the one still waiting its turn is not started.
TEST_F(StationHookTest, AHookThatHangsHoldsUpNoTransferAndEndsWithTheStation) {
  const std::string pids = dir_ + "/pids";
  const std::string hook = writeHook("echo $$ >> " + pids + "\nexec sleep 600\n");
  auto station = startStation({"1", "2"}, 2, {{"PAXLNK_STATION_HOOK", hook}});
  for (int port : {1, 2}) {
    std::filesystem::create_directories(dir_ + "/terminal" + std::to_string(port));
    writeFile(terminalPath(port, "A.TXT"), linesFile(textLines(5, 10, port)));
    writeFile(terminalPath(port, "B.TXT"), linesFile(textLines(5, 10, port + 10)));
  }
  auto first = startTerminal(1, {"send", "A.TXT"});
  ASSERT_TRUE(awaitLogLine("COM1 received A.TXT", kHangBound));
  EXPECT_EQ(exitStatus(*first, kHangBound, "paxterm"), 0);
  auto next = startTerminal(1, {"send", "B.TXT"});
  auto other = startTerminal(2, {"send", "A.TXT"});
  ASSERT_TRUE(awaitLogLine("COM1 received B.TXT", kHangBound));
  ASSERT_TRUE(awaitLogLine("COM2 received A.TXT", kHangBound));

  station->signal(SIGTERM);
  EXPECT_EQ(exitStatus(*station, kHangBound, "paxlnk"), 0);
  // One hook-failed line for each hook that failed: the two that were running, the one that
  // never ran.
  EXPECT_EQ(logLines("hook-failed .*ended by signal 15").size(), 2u);
  EXPECT_EQ(logLines("hook-failed").size(), 3u) << log();
  EXPECT_EQ(logLines("COM1 hook-failed B.TXT.*not run: the station stopped first").size(), 1u);
  for (const std::string& pid : linesOf(contentOf(pids))) {
    EXPECT_NE(::kill(std::stoi(pid), 0), 0) << "hook " << pid << " still runs";
  }
  EXPECT_EQ(linesOf(contentOf(pids)).size(), 2u);
}

}  // namespace
}  // namespace paxlnk::e2e
