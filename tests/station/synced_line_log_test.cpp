// station.jsonl: whole lines from every port's thread, each on disk before it is reported.
#include "station/synced_line_log.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/virtual_link/faulty_file_system.h"

namespace paxlnk {
namespace {

// Each test on the real file system gets a directory of its own, so the log starts out absent
// unless the test writes one.
class LogOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/paxlnk-log-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }
  std::string path() const { return directory_ + "/station.jsonl"; }
  std::string content() const {
    std::ifstream in(path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string directory_;
};

// Lines longer than a pipe's atomic write, from eight threads at once.
TEST_F(LogOnDisk, LinesFromManyThreadsNeverInterleave) {
  std::string error;
  auto log = SyncedLineLog::open(posixFileSystem(), path(), error);
  ASSERT_NE(log, nullptr) << error;
  constexpr int kThreads = 8;
  constexpr int kLines = 100;
  const auto lineOf = [](int thread, int line) {
    const std::size_t length = 10 + static_cast<std::size_t>(line * 97 % 6000);
    return std::to_string(thread) + " " + std::to_string(line) + " " +
           std::string(length, static_cast<char>('a' + thread)) + "\n";
  };
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&, thread] {
      for (int line = 0; line < kLines; ++line) {
        // One string per append: threads sharing one would race on it.
        std::string why;
        EXPECT_TRUE(log->append(lineOf(thread, line), why)) << why;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::istringstream lines(content());
  std::map<int, int> nextOf;  // each thread's lines come in its own order
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    int thread = -1;
    int number = -1;
    std::istringstream(line) >> thread >> number;
    ASSERT_TRUE(thread >= 0 && thread < kThreads) << line.substr(0, 40);
    ASSERT_EQ(line + "\n", lineOf(thread, number)) << "a line was cut or mixed";
    // A new key starts at 0, so a line lost, repeated or out of order shows up here; a missing
    // tail shows only in the total below.
    EXPECT_EQ(number, nextOf[thread]++);
  }
  EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(LogOnDisk, AnExistingLogIsAppendedToAndALinkIsRefused) {
  std::ofstream(path()) << "{\"earlier\":1}\n";
  std::string error;
  auto log = SyncedLineLog::open(posixFileSystem(), path(), error);
  ASSERT_NE(log, nullptr) << error;
  ASSERT_TRUE(log->append("{\"later\":2}\n", error)) << error;
  EXPECT_EQ(content(), "{\"earlier\":1}\n{\"later\":2}\n");

  std::filesystem::create_symlink(path(), directory_ + "/link.jsonl");
  // The target opens under its own name, so the refusal is about the link; the text is the
  // system's for ELOOP.
  EXPECT_EQ(SyncedLineLog::open(posixFileSystem(), directory_ + "/link.jsonl", error), nullptr);
  EXPECT_EQ(error, directory_ + "/link.jsonl: Too many levels of symbolic links");
}

// A full disk takes part of a line: the line after it, once there is room again, still
// starts a line of its own, so a reader loses only the cut one.
TEST_F(LogOnDisk, ALineCutByAFullDiskLeavesTheNextOneWhole) {
  std::string error;
  auto log = SyncedLineLog::open(posixFileSystem(), path(), error);
  ASSERT_NE(log, nullptr) << error;
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default; with the signal
  // ignored, the write fails with EFBIG instead.
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit drops, so the old value can be put back. Of the 30 bytes the first line
  // takes 12, which leaves 18 for the second.
  small.rlim_cur = 30;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string firstLine = "{\"first\":1}\n";
  const std::string secondLine = "{\"second\":\"far too long for the room\"}\n";
  // The results are checked only after the limit is restored: it binds the whole process, and an
  // ASSERT returning early would leave it in force.
  const bool first = log->append(firstLine, error);
  const bool second = log->append(secondLine, error);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
  EXPECT_EQ(error, path() + ": File too large");

  ASSERT_TRUE(log->append("{\"third\":3}\n", error)) << error;
  // The cut line keeps its 18 bytes; the newline after them had to come with the third append,
  // since the file was already at its limit.
  EXPECT_EQ(content(),
            firstLine + secondLine.substr(0, 30 - firstLine.size()) + "\n" + "{\"third\":3}\n");
}

TEST(LogInMemory, EveryLineIsSyncedAndASyncFailureIsReportedWithItsReason) {
  sim::FaultyFileSystem files;
  std::string error;
  auto log = SyncedLineLog::open(files, "station.jsonl", error);
  ASSERT_NE(log, nullptr) << error;
  // Syncing the directory after the create makes the new name itself durable; a path without a
  // slash lies in `.`.
  EXPECT_EQ(files.journal(),
            (std::vector<std::string>{"create station.jsonl", "sync the directory ."}));
  ASSERT_TRUE(log->append("{\"a\":1}\n", error));
  EXPECT_EQ(files.syncedContent("station.jsonl"), "{\"a\":1}\n");

  files.failSync("Input/output error");
  EXPECT_FALSE(log->append("{\"b\":2}\n", error));
  EXPECT_EQ(error, "station.jsonl: Input/output error");
  // After a failed sync the line may not survive a crash: the synced content still ends with the
  // one before.
  EXPECT_EQ(files.syncedContent("station.jsonl"), "{\"a\":1}\n");
}

TEST(LogInMemory, ALogThatCannotBeOpenedSaysWhy) {
  sim::FaultyFileSystem files;
  files.failCreate("Read-only file system");
  std::string error;
  EXPECT_EQ(SyncedLineLog::open(files, "station.jsonl", error), nullptr);
  EXPECT_EQ(error, "station.jsonl: Read-only file system");
  files.failCreate("");
  files.failDirectorySync("Input/output error");
  EXPECT_EQ(SyncedLineLog::open(files, "station.jsonl", error), nullptr);
  // Open now fails at the step after the create, so the message names the directory instead of the
  // log.
  EXPECT_EQ(error, ".: Input/output error");
}

}  // namespace
}  // namespace paxlnk
