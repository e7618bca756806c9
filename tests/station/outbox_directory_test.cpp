// The outbox on a real disk: the kernel's own times, and two ports' terminals calling at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "station/outbox.h"
#include "station/outbox_entries.h"
#include "station/outbox_measurer.h"
#include "station/station_folders.h"
#include "tests/station/outbox_call.h"

namespace paxlnk {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A file system whose files read as `blocks` blocks of 64 KiB of lines of 63 bytes and an LF,
// each read `delay` late, as a slow disk or a busy network file system gives them.
class SlowLines final : public FileSystemWrapper {
 public:
  SlowLines(FileSystem& inner, long blocks, milliseconds delay)
      : FileSystemWrapper(inner), blocks_(blocks), delay_(delay) {}
  int reads() const { return reads_; }

  std::unique_ptr<ReadableFile> openForReading(const std::string& name,
                                               std::string& error) override {
    if (!FileSystemWrapper::openForReading(name, error)) return nullptr;
    return std::make_unique<Lines>(*this);
  }

 private:
  class Lines final : public ReadableFile {
   public:
    explicit Lines(SlowLines& owner) : owner_(owner) {}
    long read(std::size_t count, std::string& out) override {
      ++owner_.reads_;  // counted as it begins
      std::this_thread::sleep_for(owner_.delay_);
      if (given_ == owner_.blocks_ || count < kBlock) {
        out.clear();
        return given_ == owner_.blocks_ ? 0 : -1;
      }
      ++given_;
      out.clear();
      for (std::size_t line = 0; line < kBlock / 64; ++line) out += std::string(63, 'r') + "\n";
      return static_cast<long>(out.size());
    }
    bool rewind() override {
      given_ = 0;
      return true;
    }
    const std::string& error() const override { return error_; }

   private:
    static constexpr std::size_t kBlock = 64 * 1024;
    SlowLines& owner_;
    long given_ = 0;
    std::string error_ = "read too small";
  };

  const long blocks_;
  const milliseconds delay_;
  std::atomic<int> reads_{0};
};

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
  EXPECT_FALSE(callAfterMeasuring(outbox, "COM3", now).file.has_value());
  EXPECT_TRUE(std::filesystem::exists("outbox/FRESH.TXT"));

  // Written elsewhere a while ago, then renamed into the outbox: its change time is now.
  write("READY.TXT", "ready\r\n");
  setModified("READY.TXT", now - 1h);
  std::filesystem::rename("READY.TXT", "outbox/READY.TXT");
  OutboxPick pick = callAfterMeasuring(outbox, "COM3", now);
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
  pick = callAfterMeasuring(outbox, "COM3", later);
  ASSERT_TRUE(pick.file.has_value());
  EXPECT_EQ(pick.file->name, "FRESH.TXT");  // older than the future one
  pick = callAfterMeasuring(outbox, "COM3", later);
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
  outbox.measureWaiting({"COM3", "COM4"}, now, {});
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

// The station's thread measures the outbox's files before a call comes: a file that takes
// seconds to read is not offered while it is read and at once afterwards, and a stop ends the
// reading within a second.
class OutboxMeasuredOnDisk : public OutboxOnDisk {
 protected:
  void SetUp() override {
    OutboxOnDisk::SetUp();
    write("outbox/BIG.TXT", "stands for what the reads give\n");
    setModified("outbox/BIG.TXT", std::chrono::system_clock::now() - 1h);
  }
  static WallTime now() { return std::chrono::system_clock::now() + kOutboxSettleTime; }
  static void awaitReads(const SlowLines& files, int reads) {
    const auto limit = steady_clock::now() + std::chrono::seconds(60);
    while (files.reads() < reads && steady_clock::now() < limit) {
      std::this_thread::sleep_for(milliseconds(5));
    }
    ASSERT_GE(files.reads(), reads);
  }
};

TEST_F(OutboxMeasuredOnDisk, AFileThatTakesSecondsToReadIsOfferedOnlyOnceMeasuredThenAtOnce) {
  SlowLines files(posixFileSystem(), 40, milliseconds(25));  // two passes of 40: 2 s at least
  Outbox outbox(files);
  OutboxMeasurer measurer(outbox, {"COM3"}, now);
  awaitReads(files, 1);
  EXPECT_FALSE(outbox.claimNext("COM3", now()).file.has_value());  // being measured
  std::optional<OutboxFile> offered;
  int readsOfTheCall = 0;
  for (const auto limit = steady_clock::now() + std::chrono::seconds(60);
       !offered && steady_clock::now() < limit; std::this_thread::sleep_for(milliseconds(20))) {
    const int before = files.reads();
    offered = outbox.claimNext("COM3", now()).file;
    readsOfTheCall = files.reads() - before;
  }
  ASSERT_TRUE(offered.has_value());
  EXPECT_GE(files.reads(), 80);  // measured whole before it was offered
  EXPECT_EQ(readsOfTheCall, 0);
  EXPECT_EQ(offered->format.recordLength, 63);
  EXPECT_EQ(offered->format.records, 40 * 1024);
}

TEST_F(OutboxMeasuredOnDisk, AStopDuringAMeasureEndsItWithinASecond) {
  SlowLines files(posixFileSystem(), 1000000, milliseconds(5));  // hours of reads
  Outbox outbox(files);
  OutboxMeasurer measurer(outbox, {"COM3"}, now);
  awaitReads(files, 3);
  const auto asked = steady_clock::now();
  measurer.stop();
  EXPECT_LT(steady_clock::now() - asked, std::chrono::seconds(1));
  EXPECT_FALSE(outbox.claimNext("COM3", now()).file.has_value());  // never measured whole
  EXPECT_TRUE(std::filesystem::exists("outbox/BIG.TXT"));
}

// A read that does not come back (a hung file system) holds up the station's stop by the
// deadline only: the measuring is left behind, and ends once its read returns.
TEST_F(OutboxMeasuredOnDisk, AMeasureWhoseReadHangsIsLeftBehindAtTheDeadline) {
  SlowLines files(posixFileSystem(), 1000, milliseconds(5000));
  Outbox outbox(files);
  OutboxMeasurer measurer(outbox, {"COM3"}, now);
  awaitReads(files, 1);
  const auto asked = steady_clock::now();
  EXPECT_FALSE(measurer.stopBy(asked + milliseconds(200)));
  EXPECT_LT(steady_clock::now() - asked, std::chrono::seconds(3));
  EXPECT_TRUE(measurer.stopBy(steady_clock::now() + std::chrono::seconds(30)));
  EXPECT_EQ(files.reads(), 1);  // ended after the read it was in, without another
}

}  // namespace
}  // namespace paxlnk
