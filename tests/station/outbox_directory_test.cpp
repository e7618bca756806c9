// The outbox on a real disk: the kernel's own times, and two ports' terminals calling at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "station/outbox.h"
#include "station/outbox_entries.h"
#include "station/station_folders.h"

namespace paxlnk {
namespace {

using namespace std::chrono_literals;

class OutboxOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/paxlnk-outbox-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    std::string error;
    ASSERT_TRUE(makeStationFolders(posixFileSystem(), error)) << error;
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(root_);
  }
  static void write(const std::string& name, const std::string& content) {
    std::ofstream(name, std::ios::binary) << content;
  }
  // Sets the modification time as a copy that keeps times does; the kernel's change time
  // becomes now, whatever is asked for.
  static void setModified(const std::string& name, WallTime modified) {
    const auto since = modified.time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    const timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(seconds.count()),
         static_cast<long>(std::chrono::nanoseconds(since - seconds).count())}};
    ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
  }

  std::filesystem::path root_;
  std::filesystem::path previous_;
};

TEST_F(OutboxOnDisk, AFileRenamedInGoesAtOnceAndOneJustWrittenWaits) {
  Outbox outbox(posixFileSystem());
  const WallTime now = std::chrono::system_clock::now();
  write("outbox/FRESH.TXT", "being written\r\n");
  EXPECT_FALSE(outbox.claimNext("COM3", now).file.has_value());
  EXPECT_TRUE(std::filesystem::exists("outbox/FRESH.TXT"));

  // Written elsewhere a while ago, then renamed into the outbox: its change time is now.
  write("READY.TXT", "ready\r\n");
  setModified("READY.TXT", now - 1h);
  std::filesystem::rename("READY.TXT", "outbox/READY.TXT");
  OutboxPick pick = outbox.claimNext("COM3", now);
  ASSERT_TRUE(pick.file.has_value());
  EXPECT_EQ(pick.file->name, "READY.TXT");
  EXPECT_EQ(pick.file->format.recordLength, 5);
  EXPECT_TRUE(std::filesystem::exists("outbox/.sending/COM3/READY.TXT"));

  // A copy that kept a modification time in the future goes once nothing has changed it.
  write("outbox/FUTURE.TXT", "from a fast clock\r\n");
  setModified("outbox/FUTURE.TXT", now + 1h);
  OutboxFile ready = *pick.file;
  std::string placed;
  std::string error;
  ASSERT_TRUE(outbox.markSent(ready, now, placed, error)) << error;
  const WallTime later = std::chrono::system_clock::now() + kOutboxSettleTime;
  pick = outbox.claimNext("COM3", later);
  ASSERT_TRUE(pick.file.has_value());
  EXPECT_EQ(pick.file->name, "FRESH.TXT");  // older than the future one
  pick = outbox.claimNext("COM3", later);
  ASSERT_TRUE(pick.file.has_value());
  EXPECT_EQ(pick.file->name, "FUTURE.TXT");
}

// COM3's and COM4's terminals call again and again at the same moments: every file goes to
// exactly one of them, and every one ends in outbox/sent/.
TEST_F(OutboxOnDisk, TwoPortsCallingAtOnceNeverTakeTheSameFile) {
  constexpr int kFiles = 100;
  const WallTime now = std::chrono::system_clock::now();
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "outbox/F" + std::to_string(1000 + i);
    write(name, "line " + std::to_string(i) + "\r\n");
    setModified(name, now - 1h);
  }
  Outbox outbox(posixFileSystem());
  std::vector<std::string> taken[2];
  const auto port = [&](int who) {
    const std::string word = who == 0 ? "COM3" : "COM4";
    for (;;) {
      OutboxPick pick = outbox.claimNext(word, now);
      EXPECT_TRUE(pick.errors.empty()) << pick.errors.front();
      if (!pick.file) return;
      taken[who].push_back(pick.file->name);
      std::string placed;
      std::string error;
      EXPECT_TRUE(outbox.markSent(*pick.file, now, placed, error)) << error;
    }
  };
  std::thread other(port, 1);
  port(0);
  other.join();

  std::set<std::string> all(taken[0].begin(), taken[0].end());
  all.insert(taken[1].begin(), taken[1].end());
  EXPECT_EQ(taken[0].size() + taken[1].size(), static_cast<std::size_t>(kFiles));
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kFiles));
  int sent = 0;
  for (const auto& entry : std::filesystem::directory_iterator("outbox/sent")) {
    (void)entry;
    ++sent;
  }
  EXPECT_EQ(sent, kFiles);
  for (const char* working : {"outbox/.sending/COM3", "outbox/.sending/COM4"}) {
    EXPECT_TRUE(std::filesystem::is_empty(working)) << working;
  }
}

}  // namespace
}  // namespace paxlnk
