// The file-system operations a station needs beyond one transfer's: the rename that never
// replaces, directories made and listed, a file appended to by several writers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "files/file_system.h"
#include "files/rename_without_replacing.h"

namespace paxlnk {
namespace {

// Runs the file operations against a real directory under /tmp, made afresh for each test and
// removed with all its contents afterwards. The two ways of renaming without replacing are called
// directly and held to the same expectations, first one call at a time and then with two threads
// racing. The later tests go through posixFileSystem() and check its results together with the
// exact error text, which starts with the path or paths concerned. Links, FIFOs and directories
// are set up with plain system calls, so the code under test doesn't prepare its own cases.
class DirectoryOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/paxlnk-directory-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }
  std::string path(const std::string& name) const { return directory_ + "/" + name; }
  static void writeFile(const std::string& file, const std::string& content) {
    std::ofstream(file, std::ios::binary) << content;
  }
  static std::string contentOf(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  static bool exists(const std::string& file) {
    // lstat looks at the name itself, so a link whose target is missing still counts as existing.
    struct stat info {};
    return ::lstat(file.c_str(), &info) == 0;
  }

  std::string directory_;
};

using NoReplaceRename = int (*)(const char*, const char*);
// Both functions return 0 or an errno value, which lets one loop put them through the same checks.
// The label appears in failure messages, and the race test also builds its file names from it.
const struct {
  const char* what;
  NoReplaceRename rename;
} kNoReplaceRenames[] = {
    {"renameat2", renameWithoutReplacingAt},
    {"link and unlink", linkThenUnlink},
};

TEST_F(DirectoryOperationsTest, TheRenameThatNeverReplacesLeavesWhatIsThereAlone) {
  for (const auto& way : kNoReplaceRenames) {
    SCOPED_TRACE(way.what);
    writeFile(path("NEW"), "new");
    writeFile(path("FILE"), "old");
    // The link's target doesn't exist, so a check that followed links would take the name for
    // free. The rename must still report EEXIST, and nothing may appear at the target.
    ASSERT_EQ(::symlink(path("nowhere").c_str(), path("DANGLING").c_str()), 0);
    ASSERT_EQ(::mkdir(path("DIR").c_str(), 0755), 0);
    for (const char* taken : {"FILE", "DANGLING", "DIR"}) {
      EXPECT_EQ(way.rename(path("NEW").c_str(), path(taken).c_str()), EEXIST) << taken;
    }
    EXPECT_EQ(contentOf(path("FILE")), "old");
    EXPECT_FALSE(exists(path("nowhere")));
    EXPECT_EQ(contentOf(path("NEW")), "new");

    EXPECT_EQ(way.rename(path("NEW").c_str(), path("FREE").c_str()), 0);
    EXPECT_FALSE(exists(path("NEW")));
    EXPECT_EQ(contentOf(path("FREE")), "new");
    // The next way needs the same names free again: a leftover DANGLING or DIR would make symlink
    // or mkdir fail. The directory comes back under its old path, so path() and TearDown go on
    // working.
    std::filesystem::remove_all(directory_);
    ASSERT_EQ(::mkdir(directory_.c_str(), 0700), 0);
  }
}

// Two writers that finish at the same moment and pick the same free name: one gets it, the
// other hears that it is taken, and neither file is lost.
TEST_F(DirectoryOperationsTest, OfTwoRenamesToOneFreeNameExactlyOneSucceeds) {
  constexpr int kRounds = 200;
  for (const auto& way : kNoReplaceRenames) {
    SCOPED_TRACE(way.what);
    int failures[2] = {0, 0};
    // Both threads wait here in each round until the other has written its file, so that the two
    // renames start as close together as possible.
    std::barrier start(2);
    const auto racer = [&](int who) {
      for (int round = 0; round < kRounds; ++round) {
        const std::string mine =
            path(std::string(way.what) + "-" + std::to_string(who) + "-" + std::to_string(round));
        writeFile(mine, std::to_string(who));
        const std::string target = path(std::string(way.what) + "-T" + std::to_string(round));
        start.arrive_and_wait();
        const int failure = way.rename(mine.c_str(), target.c_str());
        if (failure != 0) {
          // Checks inside the racer must not be fatal ones: an ASSERT would return from the lambda
          // and leave the other thread waiting at the barrier for good.
          EXPECT_EQ(failure, EEXIST);
          EXPECT_EQ(contentOf(mine), std::to_string(who));  // still there, under its name
          // Each thread counts in its own element and the sum is read after join, so no lock is
          // needed.
          ++failures[who];
        }
      }
    };
    std::thread other(racer, 1);
    racer(0);
    other.join();
    // One loser per round makes 200 failures over 200 rounds. A round in which both renames
    // succeeded would add none, a round in which both failed would add two.
    EXPECT_EQ(failures[0] + failures[1], kRounds);
  }
}

TEST_F(DirectoryOperationsTest, ThroughTheFileSystemATakenNameIsToldApartFromAFailure) {
  FileSystem& files = posixFileSystem();
  writeFile(path("A"), "a");
  writeFile(path("B"), "b");
  bool taken = false;
  std::string error;
  EXPECT_FALSE(files.renameWithoutReplacing(path("A"), path("B"), taken, error));
  EXPECT_TRUE(taken);
  EXPECT_EQ(error, path("A") + " to " + path("B") + ": File exists");
  EXPECT_FALSE(files.renameWithoutReplacing(path("MISSING"), path("C"), taken, error));
  // The flag is still true from the call before, so this also shows that a failure of another kind
  // clears it.
  EXPECT_FALSE(taken);
  EXPECT_EQ(error, path("MISSING") + " to " + path("C") + ": No such file or directory");
  EXPECT_TRUE(files.renameWithoutReplacing(path("A"), path("C"), taken, error)) << error;
  EXPECT_EQ(contentOf(path("C")), "a");
}

TEST_F(DirectoryOperationsTest, AListingTellsEachEntrysKindSizeAndTimesWithoutFollowingLinks) {
  writeFile(path("FILE"), "12345");
  // The access time is left alone. The modification time gets a fraction, 250000000 ns or 250 ms,
  // so a listing that kept whole seconds would fail below.
  const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 250000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path("FILE").c_str(), times, 0), 0);
  ASSERT_EQ(::symlink(path("FILE").c_str(), path("LINK").c_str()), 0);
  ASSERT_EQ(::mkdir(path("DIR").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(path("FIFO").c_str(), 0644), 0);

  std::vector<DirectoryEntry> entries;
  std::string error;
  ASSERT_TRUE(posixFileSystem().listDirectory(directory_, entries, error)) << error;
  // A directory is read in no particular order; sorting by name gives DIR, FIFO, FILE, LINK. The
  // count of four also shows that "." and ".." are left out.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "DIR");
  EXPECT_EQ(entries[0].type, EntryType::Directory);
  EXPECT_EQ(entries[1].name, "FIFO");
  EXPECT_EQ(entries[1].type, EntryType::Fifo);
  EXPECT_EQ(entries[2].name, "FILE");
  EXPECT_EQ(entries[2].type, EntryType::RegularFile);
  EXPECT_EQ(entries[2].size, 5);
  EXPECT_EQ(entries[2].modified.time_since_epoch(),
            std::chrono::seconds(1700000000) + std::chrono::milliseconds(250));
  // The change time is the kernel's: now, whatever the modification time was set to.
  EXPECT_LT(std::chrono::system_clock::now() - entries[2].changed, std::chrono::minutes(1));
  EXPECT_EQ(entries[3].name, "LINK");
  // LINK points at a regular file, so following it would have given RegularFile here.
  EXPECT_EQ(entries[3].type, EntryType::Symlink);

  EXPECT_FALSE(posixFileSystem().listDirectory(path("MISSING"), entries, error));
  EXPECT_EQ(error, path("MISSING") + ": No such file or directory");
  EXPECT_FALSE(posixFileSystem().listDirectory(path("FILE"), entries, error));
  EXPECT_EQ(error, path("FILE") + ": Not a directory");
}

TEST_F(DirectoryOperationsTest, MakingADirectoryThatIsThereAlreadyIsFineAndAFileIsNot) {
  FileSystem& files = posixFileSystem();
  std::string error;
  ASSERT_TRUE(files.makeDirectory(path("inbox"), error)) << error;
  EXPECT_TRUE(std::filesystem::is_directory(path("inbox")));
  EXPECT_TRUE(files.makeDirectory(path("inbox"), error)) << error;
  writeFile(path("FILE"), "");
  // mkdir answers EEXIST for a directory and a file alike, so success for one and this message for
  // the other need a look at what is there.
  EXPECT_FALSE(files.makeDirectory(path("FILE"), error));
  EXPECT_EQ(error, path("FILE") + ": exists and is not a directory");
  // A missing parent is an error: parents are not made along the way.
  EXPECT_FALSE(files.makeDirectory(path("missing/inner"), error));
  EXPECT_EQ(error, path("missing/inner") + ": No such file or directory");
  EXPECT_TRUE(files.syncDirectoryAt(path("inbox"), error)) << error;
  EXPECT_FALSE(files.syncDirectoryAt(path("missing"), error));
  EXPECT_EQ(error, path("missing") + ": No such file or directory");
}

TEST_F(DirectoryOperationsTest, AppendingKeepsWhatIsThereAndWhatOtherWritersAdd) {
  writeFile(path("LOG"), "first\n");
  std::string error;
  auto log = posixFileSystem().openForAppending(path("LOG"), error);
  ASSERT_NE(log, nullptr) << error;
  ASSERT_TRUE(log->append("second\n"));
  // Another writer appends in between: its line is not overwritten.
  const int other = ::open(path("LOG").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::write(other, "other\n", 6), 6);
  ::close(other);
  // The first two lines end at byte 13, where "other" was then written. A writer keeping its own
  // offset would put "third" at 13, over that line; appending places it at the file's current end,
  // 19.
  ASSERT_TRUE(log->append("third\n"));
  ASSERT_TRUE(log->sync());
  ASSERT_TRUE(log->close());
  EXPECT_EQ(contentOf(path("LOG")), "first\nsecond\nother\nthird\n");

  // The file is there as soon as it is opened, before anything is appended.
  auto created = posixFileSystem().openForAppending(path("NEW"), error);
  ASSERT_NE(created, nullptr) << error;
  EXPECT_TRUE(exists(path("NEW")));
}

TEST_F(DirectoryOperationsTest, AppendingNeverGoesThroughALinkNorWaitsForAFifo) {
  writeFile(path("TARGET"), "keep");
  ASSERT_EQ(::symlink(path("TARGET").c_str(), path("LINK").c_str()), 0);
  ASSERT_EQ(::mkfifo(path("FIFO").c_str(), 0644), 0);
  std::string error;
  EXPECT_EQ(posixFileSystem().openForAppending(path("LINK"), error), nullptr);
  // This is the text for ELOOP, which open gives when told not to follow a link in the last part
  // of the path.
  EXPECT_EQ(error, path("LINK") + ": Too many levels of symbolic links");
  EXPECT_EQ(posixFileSystem().openForAppending(path("FIFO"), error), nullptr);
  EXPECT_EQ(error, path("FIFO") + ": No such device or address");  // no reader: not waited for
  EXPECT_EQ(contentOf(path("TARGET")), "keep");
}

}  // namespace
}  // namespace paxlnk
