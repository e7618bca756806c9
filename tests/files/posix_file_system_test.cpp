#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "files/file_system.h"

namespace paxlnk {
namespace {

class PosixFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/paxlnk-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    directory_ = pattern;
  }
  std::string path(const std::string& name) const { return directory_ + "/" + name; }
  static long sizeOf(const std::string& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
  }

  std::string directory_;
};

// A file size limit makes the kernel take part of a write and refuse the rest, as a disk
// that fills up in the middle of a record does.
TEST_F(PosixFileSystemTest, ARecordThatDoesNotFitWholeLeavesNoPartInTheFile) {
  std::string error;
  auto file = posixFileSystem().create(path("R.DAT"), error);
  ASSERT_NE(file, nullptr) << error;

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool first = file->append(std::string(60, 'a'));
  const bool second = file->append(std::string(60, 'b'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
  EXPECT_NE(file->error().find("R.DAT: File too large"), std::string::npos) << file->error();
  EXPECT_EQ(sizeOf(path("R.DAT")), 60);
  // The file goes on from the end of the last whole record.
  EXPECT_TRUE(file->append("cc"));
  EXPECT_TRUE(file->close());
  EXPECT_EQ(sizeOf(path("R.DAT")), 62);
}

TEST_F(PosixFileSystemTest, FailuresKeepTheNameAndTheReason) {
  std::string error;
  EXPECT_EQ(posixFileSystem().openForReading(path("MISSING"), error), nullptr);
  EXPECT_EQ(error, path("MISSING") + ": No such file or directory");
  ASSERT_EQ(::mkdir(path("DIR").c_str(), 0755), 0);
  EXPECT_EQ(posixFileSystem().create(path("DIR"), error), nullptr);
  EXPECT_EQ(error, path("DIR") + ": Is a directory");
}

}  // namespace
}  // namespace paxlnk
