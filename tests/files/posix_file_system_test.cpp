#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/unique_fd.h"
#include "files/file_system.h"
#include "support/bounded_child.h"
#include "support/temp_directory.h"

namespace paxlnk {
namespace {

using ::testing::ExitedWithCode;
using testing::runBounded;

class PosixFileSystemTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return directory_ / name; }
  static long sizeOf(const std::string& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
  }

  static void writeFile(const std::string& file, const std::string& content) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
  }

  const testing::TempDirectory directory_{"files"};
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
  EXPECT_EQ(error, path("DIR") + ": not a regular file");
}

// What create() makes or empties (the line trace): a new file, or a regular file, through a
// link too; anything else is refused at once and left as it was: a FIFO without a reader
// (whose open for writing would wait), one with a reader, a device, a
// directory. Run bounded: a create that waits fails instead of hanging.
TEST_F(PosixFileSystemTest, CreateMakesOrEmptiesOnlyARegularFileAndNeverWaits) {
  ASSERT_EQ(::mkfifo(path("FIFO").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(path("READ.FIFO").c_str(), 0644), 0);
  const UniqueFd reader(::open(path("READ.FIFO").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader.valid());
  ASSERT_EQ(::symlink("/dev/null", path("NULL").c_str()), 0);
  ASSERT_EQ(::mkdir(path("DIR").c_str(), 0755), 0);
  writeFile(path("OLD"), "old");
  ASSERT_EQ(::symlink(path("OLD").c_str(), path("TO.OLD").c_str()), 0);
  const struct {
    const char* name;
    bool made;
  } cases[] = {{"NEW", true},        {"TO.OLD", true}, {"FIFO", false},
               {"READ.FIFO", false}, {"NULL", false},  {"DIR", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(runBounded([&]() -> std::string {
                  std::string error;
                  auto file = posixFileSystem().create(path(c.name), error);
                  if (c.made) {
                    if (!file || !file->append("trace") || !file->close()) return error;
                    return "";
                  }
                  if (file) return "made";
                  return error == path(c.name) + ": not a regular file" ? "" : error;
                }),
                ExitedWithCode(0), "");
  }
  EXPECT_EQ(sizeOf(path("NEW")), 5);
  EXPECT_EQ(sizeOf(path("OLD")), 5) << "emptied, then written";
}

// The received file's steps on a real directory: nothing is followed, nothing waits, nothing
// that exists is written.
TEST_F(PosixFileSystemTest, InspectTellsWhatANameIsWithoutFollowingOrWaiting) {
  ASSERT_EQ(::mkfifo(path("FIFO").c_str(), 0644), 0);  // no writer, no reader: an open waits
  ASSERT_EQ(::symlink("/etc/passwd", path("LINK").c_str()), 0);
  ASSERT_EQ(::mkdir(path("DIR").c_str(), 0755), 0);
  writeFile(path("FILE"), "");
  ASSERT_EQ(::chmod(path("FILE").c_str(), 0640), 0);
  const struct {
    const char* name;
    EntryType type;
    unsigned permissions;
  } cases[] = {
      {"FIFO", EntryType::Fifo, 0},       {"LINK", EntryType::Symlink, 0},
      {"DIR", EntryType::Directory, 0},   {"FILE", EntryType::RegularFile, 0640},
      {"MISSING", EntryType::Missing, 0},
  };
  for (const auto& c : cases) {
    ExistingEntry found;
    std::string error;
    EXPECT_TRUE(posixFileSystem().inspect(path(c.name), found, error)) << c.name << error;
    EXPECT_EQ(found.type, c.type) << c.name;
    EXPECT_EQ(found.permissions, c.permissions) << c.name;
  }
}

TEST_F(PosixFileSystemTest, CreateNewNeverOpensWhatExistsNorGoesThroughALink) {
  const std::string outside = path("outside");
  ASSERT_EQ(::symlink(outside.c_str(), path("DANGLING").c_str()), 0);
  ASSERT_EQ(::mkfifo(path("FIFO").c_str(), 0644), 0);
  writeFile(path("OLD"), "old");
  for (const char* name : {"DANGLING", "FIFO", "OLD"}) {
    bool taken = false;
    std::string error;
    EXPECT_EQ(posixFileSystem().createNew(path(name), std::nullopt, taken, error), nullptr);
    EXPECT_TRUE(taken) << name;
    EXPECT_EQ(error, path(name) + ": File exists");
  }
  EXPECT_EQ(sizeOf(outside), -1);
  EXPECT_EQ(sizeOf(path("OLD")), 3);
}

TEST_F(PosixFileSystemTest, ANewFileGetsExactlyThePermissionsItIsGiven) {
  const mode_t savedMask = ::umask(077);
  bool taken = false;
  std::string error;
  auto file = posixFileSystem().createNew(path("NEW"), 0664u, taken, error);
  ::umask(savedMask);
  ASSERT_NE(file, nullptr) << error;
  struct stat info {};
  ASSERT_EQ(::stat(path("NEW").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0664u);
}

TEST_F(PosixFileSystemTest, RenameReplacesALinkAndNotWhatItPointsAt) {
  writeFile(path("TARGET"), "someone else's");
  ASSERT_EQ(::symlink(path("TARGET").c_str(), path("NAME").c_str()), 0);
  writeFile(path("NAME.part"), "new");
  std::string error;
  ASSERT_TRUE(posixFileSystem().rename(path("NAME.part"), path("NAME"), error)) << error;
  struct stat info {};
  ASSERT_EQ(::lstat(path("NAME").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(sizeOf(path("NAME")), 3);
  EXPECT_EQ(sizeOf(path("TARGET")), 14);
}

// Root may write anything: the check runs in a child as an ordinary user.
TEST_F(PosixFileSystemTest, AFileThisUserMayNotWriteIsRefusedByInspect) {
  ASSERT_EQ(::chmod(directory_.path().c_str(), 0755), 0);
  writeFile(path("READONLY"), "keep");
  ASSERT_EQ(::chmod(path("READONLY").c_str(), 0444), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    ExistingEntry found;
    std::string error;
    const bool accepted = posixFileSystem().inspect(path("READONLY"), found, error);
    ::_exit(!accepted && error == path("READONLY") + ": Permission denied" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace paxlnk
