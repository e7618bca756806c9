// The real program with something planted at its port's lock file in /run/lock (writable by
// every user): a FIFO, a link to /dev/zero, a link to another tty, a huge file. None is a
// lock: the port opens at once, nothing else is opened, and a stop signal ends the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "program_harness.h"
#include "support/open_watch.h"

namespace paxlnk::testing {
namespace {

// A file at a lock path, removed at the end of its scope.
class PlantedFile {
 public:
  explicit PlantedFile(std::string path) : path_(std::move(path)) {}
  ~PlantedFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  PlantedFile(const PlantedFile&) = delete;
  PlantedFile& operator=(const PlantedFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(PlantedLockFileProgramTest, NothingPlantedAtTheLockFileHoldsOrOpensAnything) {
  PtyTerminal otherTty;
  OpenWatch otherTtyWatch(otherTty.slavePath());
  const struct {
    const char* what;
    std::function<int(const std::string&)> plant;  // 0 when planted
  } cases[] = {
      {"fifo", [](const std::string& path) { return ::mkfifo(path.c_str(), 0666); }},
      {"zero", [](const std::string& path) { return ::symlink("/dev/zero", path.c_str()); }},
      {"tty",
       [&](const std::string& path) {
         return ::symlink(otherTty.slavePath().c_str(), path.c_str());
       }},
      {"huge",
       [](const std::string& path) {
         const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
         const bool grown = fd >= 0 && ::ftruncate(fd, off_t{1} << 30) == 0;  // sparse
         if (fd >= 0) ::close(fd);
         return grown ? 0 : -1;
       }},
  };
  const TempDirectory scratch;
  std::vector<std::unique_ptr<PtyTerminal>> terminals;
  std::vector<std::unique_ptr<PlantedFile>> planted;
  std::vector<std::unique_ptr<Program>> programs;
  // The port is named by a link whose name is this test's own, and so is its lock file.
  for (const auto& c : cases) {
    terminals.push_back(std::make_unique<PtyTerminal>());
    const std::string name =
        "paxlnk-planted-" + std::to_string(::getpid()) + "-" + std::string(c.what);
    const std::string port = scratch.path() + "/" + name;
    ASSERT_EQ(::symlink(terminals.back()->slavePath().c_str(), port.c_str()), 0);
    planted.push_back(std::make_unique<PlantedFile>("/run/lock/LCK.." + name));
    ASSERT_EQ(c.plant(planted.back()->path()), 0) << c.what;
    programs.push_back(std::make_unique<Program>(std::vector<std::string>{"RECEIVE", "1", "19200"},
                                                 scratch.path(), port));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_TRUE(terminals[i]->waitForRawMode(5000)) << "the port opened";
    programs[i]->signal(SIGTERM);
    const ProgramResult result = programs[i]->wait(10000);
    EXPECT_EQ(result.exitStatus, 128 + SIGTERM) << result.errors;
    EXPECT_EQ(result.errors.find("in use"), std::string::npos) << result.errors;
  }
  EXPECT_FALSE(otherTtyWatch.opened()) << "the tty the lock file led to was opened";
}

}  // namespace
}  // namespace paxlnk::testing
