// TRANSMIT of files that are not regular, and of a file so long that only a stop ends its
// reading: the real program over a pseudo-terminal whose other side the test plays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "program_harness.h"

namespace paxlnk::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

long elapsedMs(steady_clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<milliseconds>(steady_clock::now() - since).count());
}

TEST(TransmitFileKinds, AnythingButARegularFileIsRefusedAtOnceWithNothingSent) {
  const TempDirectory scratch;
  const std::string& directory = scratch.path();
  ASSERT_EQ(::mkfifo((directory + "/NOWRITER").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((directory + "/SILENT").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((directory + "/FOLDER").c_str(), 0700), 0);
  // A writer that holds the FIFO open and never writes (O_RDWR opens without a reader).
  const int silentWriter = ::open((directory + "/SILENT").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(silentWriter, 0);
  for (const std::string name : {"/dev/zero", "NOWRITER", "SILENT", "FOLDER"}) {
    SCOPED_TRACE(name);
    PtyTerminal terminal;
    const auto start = steady_clock::now();
    Program program({"TRANSMIT", "1", "19200", name, "10", "4"}, directory, terminal.slavePath());
    ProgramResult result = program.wait(10000);
    EXPECT_LT(elapsedMs(start), 5000);  // a margin that a loaded machine cannot eat
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.errors.find(name + ": not a regular file"), std::string::npos)
        << result.errors;
    EXPECT_NE(result.screen.find("Status: Transmit operation failed"), std::string::npos)
        << result.screen;
    EXPECT_EQ(terminal.receive(1, 200), "");  // not even the sizing packet
  }
  ::close(silentWriter);
}

TEST(TransmitFileKinds, AStopOrEscEndsTheReadingOfAVeryLongFile) {
  // 64 GiB of zeros without a line end, as a sparse file: read through before the handshake,
  // it takes far longer than any of these waits.
  const TempDirectory scratch;
  const std::string& directory = scratch.path();
  const std::string path = directory + "/HUGE.DAT";
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{64} << 30), 0);
    ::close(fd);
  }
  const struct {
    const char* what;
    int signalNumber;  // 0: Esc typed instead
    int exitStatus;
  } cases[] = {
      {"SIGTERM", SIGTERM, 128 + SIGTERM},
      {"SIGINT", SIGINT, 128 + SIGINT},
      {"SIGHUP", SIGHUP, 128 + SIGHUP},
      {"Esc", 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PtyTerminal terminal;
    Program program({"TRANSMIT", "1", "19200", "HUGE.DAT", "10", "4"}, directory,
                    terminal.slavePath());
    ASSERT_TRUE(terminal.waitForRawMode(5000));
    std::this_thread::sleep_for(milliseconds(300));
    const auto stoppedAt = steady_clock::now();
    if (c.signalNumber != 0) {
      program.signal(c.signalNumber);
    } else {
      program.type("\x1b");
    }
    ProgramResult result = program.wait(10000);
    EXPECT_LT(elapsedMs(stoppedAt), 3000);  // a margin that a loaded machine cannot eat
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.errors;
    EXPECT_EQ(terminal.receive(1, 100), "");
    EXPECT_TRUE(terminal.lineIsCanonical());
  }
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace paxlnk::testing
