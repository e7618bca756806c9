/*
 * Turns a broken expectation during a fuzzed transfer into an abort. File operations go through
 * name checks before they reach the real file system, while the scratch directory's destructor
 * looks at what was actually left on disk, so an escape missed by one can still be caught by the
 * other. The rig's constructor opens the simulated port, and its final check reads the timer and
 * clock state once the transfer has returned. A scratch directory has to exist before the transfer
 * touches files, because the names are relative to the current directory.
 */
#include "bench/fuzz/fuzz_rig.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace paxlnk::fuzz {
namespace {

constexpr int kQueueSize = 4096;
constexpr long kSpeed = 115200;

// Copies the names out and closes the stream first, so the caller can unlink entries without
// changing a directory that is still being read.
std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> names;
  DIR* stream = ::opendir(dir.c_str());
  if (stream == nullptr) fail("cannot list " + dir);
  while (const dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(stream);
  return names;
}

// A plain, visible name in the current directory, without control bytes.
void checkName(const std::string& name) {
  // Taking each char as unsigned keeps bytes above 127 out of the control range: 0xE9 compares as
  // 233, where a signed char would give -23 and count as below 32.
  const bool control =
      std::any_of(name.begin(), name.end(), [](unsigned char c) { return c < 32 || c == 127; });
  // The empty test must come first, since front() needs at least one character. The leading dot
  // rule covers "." and ".." as well as hidden names.
  if (name.empty() || name.front() == '.' || control || name.find('/') != std::string::npos) {
    fail("the transfer asked for the file \"" + name +
         "\", which is not a plain name in the "
         "current directory");
  }
}

}  // namespace

// Aborting runs no destructors, so a scratch directory in use stays on disk, and a destructor can
// call this without throwing.
void fail(const std::string& what) {
  std::fprintf(stderr, "paxlnk fuzz check failed: %s\n", what.c_str());
  std::abort();
}

bool CheckedFileSystem::inspect(const std::string& name, ExistingEntry& found, std::string& error) {
  checkName(name);
  return FileSystemWrapper::inspect(name, found, error);
}

std::unique_ptr<WritableFile> CheckedFileSystem::createNew(const std::string& name,
                                                           std::optional<unsigned> permissions,
                                                           bool& nameTaken, std::string& error) {
  checkName(name);
  return FileSystemWrapper::createNew(name, permissions, nameTaken, error);
}

// Both names are checked before anything is moved.
bool CheckedFileSystem::rename(const std::string& from, const std::string& to, std::string& error) {
  checkName(from);
  checkName(to);
  return FileSystemWrapper::rename(from, to, error);
}

bool CheckedFileSystem::remove(const std::string& name, std::string& error) {
  checkName(name);
  return FileSystemWrapper::remove(name, error);
}

// Any call is a failure, whatever the name; new files have to come through createNew. Since fail
// does not return, no result is needed.
std::unique_ptr<WritableFile> CheckedFileSystem::create(const std::string& name,
                                                        std::string& error) {
  (void)error;
  fail("the transfer emptied an existing file to create \"" + name + "\"");
}

bool CheckedFileSystem::renameWithoutReplacing(const std::string& from, const std::string& to,
                                               bool& nameTaken, std::string& error) {
  checkName(from);
  checkName(to);
  return FileSystemWrapper::renameWithoutReplacing(from, to, nameTaken, error);
}

bool CheckedFileSystem::syncDirectoryAt(const std::string& directory, std::string& error) {
  checkName(directory);
  return FileSystemWrapper::syncDirectoryAt(directory, error);
}

bool CheckedFileSystem::makeDirectory(const std::string& name, std::string& error) {
  checkName(name);
  return FileSystemWrapper::makeDirectory(name, error);
}

bool CheckedFileSystem::listDirectory(const std::string& directory,
                                      std::vector<DirectoryEntry>& entries, std::string& error) {
  checkName(directory);
  return FileSystemWrapper::listDirectory(directory, entries, error);
}

std::unique_ptr<WritableFile> CheckedFileSystem::openForAppending(const std::string& name,
                                                                  std::string& error) {
  checkName(name);
  return FileSystemWrapper::openForAppending(name, error);
}

ScratchDirectory::ScratchDirectory() {
  char here[4096];
  if (::getcwd(here, sizeof here) == nullptr) fail("getcwd");
  previous_ = here;
  // mkdtemp writes the final name over the X's, so this must be a writable array and not a pointer
  // to a literal.
  char pattern[] = "/tmp/paxlnk-fuzz-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) fail("mkdtemp");
  parent_ = pattern;
  // The extra level gives a file created through "../" a place where the destructor can see it: it
  // lands in parent_, beside "cwd".
  cwd_ = parent_ + "/cwd";
  if (::mkdir(cwd_.c_str(), 0700) != 0 || ::chdir(cwd_.c_str()) != 0) fail("cannot enter " + cwd_);
}

ScratchDirectory::~ScratchDirectory() {
  if (::chdir(previous_.c_str()) != 0) fail("cannot go back to " + previous_);
  const std::vector<std::string> beside = entriesOf(parent_);
  if (beside.size() != 1 || beside[0] != "cwd") {
    fail("something was created beside the working directory, in " + parent_);
  }
  for (const std::string& name : entriesOf(cwd_)) {
    const std::string path = cwd_ + "/" + name;
    struct stat status {};
    // lstat does not follow links, so a symbolic link is refused even when it points to a plain
    // file.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
      fail(path + " is not a plain file");
    }
    ::unlink(path.c_str());
  }
  ::rmdir(cwd_.c_str());
  ::rmdir(parent_.c_str());
}

FuzzRig::FuzzRig() {
  line.setKeyboard(&keyboard);
  line.keepTranscript(false);
  serial.SWOPENCOM(sim::VirtualLink::kPort, kQueueSize, kQueueSize);
  serial.SWSETUART(sim::VirtualLink::kPort, kSpeed, 0, 8, 1);
}

void FuzzRig::checkAfterRun(sim::Micros limit) const {
  for (int slot = 0; slot < kTimerSlots; ++slot) {
    if (serial.timerRunning(slot)) fail("timer slot " + std::to_string(slot) + " left running");
  }
  // The loop above sees only slots still running now; this count also reveals an overlap that
  // ended earlier.
  if (serial.timerConflicts() != 0) fail("a timer slot was started while it was running");
  // Both values are in microseconds and a run of exactly `limit` passes. The message divides down
  // to whole milliseconds, so 2,000,999 against 2,000,000 fails yet prints 2000 ms for both.
  if (clock.now() > limit) {
    fail("the transfer ran " + std::to_string(clock.now() / 1000) +
         " ms of virtual time, past "
         "the protocol's own limit of " +
         std::to_string(limit / 1000) + " ms");
  }
}

}  // namespace paxlnk::fuzz
