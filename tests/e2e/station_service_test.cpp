// The station as a service manager runs it: its lines in the journal's form when stdout is the
// journal's stream, and a hook that cannot run found at the start. Short cases: no transfer.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

#include "e2e/station_fixture.h"

namespace paxlnk::e2e {
namespace {

class StationServiceTest : public StationFixture {};

// systemd's end of sd_notify: a datagram socket the service's messages arrive on.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  }
  ~NotifySocket() { ::close(fd_); }
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  // The messages until one holds `wanted`, all of them; empty when none does in `limit`.
  std::vector<std::string> until(const std::string& wanted, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<std::string> messages;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd readable{fd_, POLLIN, 0};
      if (::poll(&readable, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t size = ::recv(fd_, buffer, sizeof buffer, 0);
      if (size <= 0) continue;
      messages.emplace_back(buffer, static_cast<std::size_t>(size));
      if (messages.back().find(wanted) != std::string::npos) return messages;
    }
    ADD_FAILURE() << "no notification with " << wanted;
    return {};
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// As a Type=notify service: READY=1 once its ports are set up, a status line that follows
// them (the port's device is not there: gone), STOPPING=1 at the stop.
TEST_F(StationServiceTest, AsANotifyServiceItTellsReadyItsStatusAndItsStop) {
  NotifySocket systemd(dir_ + "/notify");
  auto station = startStation({"1"}, 1, {{"NOTIFY_SOCKET", dir_ + "/notify"}});
  const std::vector<std::string> first = systemd.until("READY=1", kHangBound);
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first.back().find("STATUS="), std::string::npos) << first.back();
  // The port may be found gone before the station is ready: then READY's own status says so,
  // and no later one follows.
  const std::string gone = "STATUS=0 waiting, 0 transferring, 1 gone, 0 failed; 0 files today";
  if (first.back().find(gone) == std::string::npos) {
    EXPECT_FALSE(systemd.until(gone, kHangBound).empty());
  }
  station->signal(SIGTERM);
  EXPECT_FALSE(systemd.until("STOPPING=1", kHangBound).empty());
  EXPECT_EQ(exitStatus(*station, kHangBound, "paxlnk"), 0);
}

// JOURNAL_STREAM names stdout's file: each line starts with its priority and carries no time
// of its own. A port whose device is not there is gone (a warning), the stop informational.
TEST_F(StationServiceTest, UnderTheJournalEachLineHasItsPriorityAndNoTime) {
  const std::string out = dir_ + "/station.out";
  writeFile(out, "");
  struct stat node {};
  ASSERT_EQ(::stat(out.c_str(), &node), 0);
  const std::string stream = std::to_string(node.st_dev) + ":" + std::to_string(node.st_ino);
  auto station = startStation({"1"}, 1, {{"JOURNAL_STREAM", stream}});  // no terminal: gone
  ASSERT_TRUE(awaitLogLine("^<4>COM1 gone ", kHangBound));
  station->signal(SIGTERM);
  EXPECT_EQ(exitStatus(*station, kHangBound, "paxlnk"), 0);
  EXPECT_EQ(logLines("^<6>- stopping SIGTERM$").size(), 1u) << log();
  EXPECT_EQ(logLines("^<[0-7]>COM1 |^<[0-7]>- ").size(), logLines("").size()) << log();
  EXPECT_TRUE(logLines("\\d{4}-\\d\\d-\\d\\dT").empty()) << log();

  // Another stream (stdout redirected since): the plain lines with their time.
  auto plain = startStation({"1"}, 1, {{"JOURNAL_STREAM", "1:2"}});
  ASSERT_TRUE(awaitLogLine("^\\d{4}-\\d\\d-\\d\\dT[0-9:]+Z COM1 gone ", kHangBound));
  plain->signal(SIGTERM);
  EXPECT_EQ(exitStatus(*plain, kHangBound, "paxlnk"), 0);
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
    EXPECT_EQ(exitStatus(*station, kHangBound, "paxlnk"), 1) << c.hook;
    EXPECT_EQ(stationErrors(), "paxlnk: " + c.reason + "\n");
    EXPECT_EQ(log(), "") << c.hook;
    EXPECT_FALSE(std::filesystem::exists(stationPath("station.jsonl"))) << c.hook;
  }
}

}  // namespace
// PAXLNK_TRACE gives each port its own trace beside the path; one that cannot be made is a
// notice of its port among the station's lines, with its time, and the port is served
// untraced. Nothing goes to stderr.
TEST_F(StationServiceTest, ATraceThatCannotBeMadeIsANoticeOfItsPort) {
  auto station = startStation({"1", "2"}, 2, {{"PAXLNK_TRACE", dir_ + "/no-folder/trace"}});
  ASSERT_TRUE(awaitLogLine("^\\d{4}-\\d\\d-\\d\\dT[0-9:]+Z COM2 gone ", kHangBound));
  station->signal(SIGTERM);
  EXPECT_EQ(exitStatus(*station, kHangBound, "paxlnk"), 0);
  for (const std::string port : {"COM1", "COM2"}) {
    EXPECT_EQ(logLines("^\\d{4}-\\d\\d-\\d\\dT[0-9:]+Z " + port +
                       " notice .*cannot create the trace file .*/no-folder/trace\\." + port +
                       ": .*; the port is not traced$")
                  .size(),
              1u)
        << log();
  }
  EXPECT_EQ(stationErrors(), "");
}

// A trace that can be made: its port's file, and no notice.
TEST_F(StationServiceTest, EachPortHasItsTraceBesideThePath) {
  auto traced = startStation({"1"}, 1, {{"PAXLNK_TRACE", dir_ + "/trace"}});
  ASSERT_TRUE(awaitLogLine("^\\d{4}-\\d\\d-\\d\\dT[0-9:]+Z COM1 gone ", kHangBound));
  traced->signal(SIGTERM);
  EXPECT_EQ(exitStatus(*traced, kHangBound, "paxlnk"), 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ + "/trace.COM1"));
  EXPECT_TRUE(logLines(" notice ").empty()) << log();
  EXPECT_EQ(stationErrors(), "");
}

}  // namespace paxlnk::e2e
