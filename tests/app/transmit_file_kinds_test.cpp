// TRANSMIT of files that are not regular: the real program over a pseudo-terminal whose other
// side the test plays.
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
  const std::string directory = makeTempDirectory();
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
    ProgramResult result = program.wait(5000);
    EXPECT_LT(elapsedMs(start), 2000);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.errors.find(name + ": not a regular file"), std::string::npos)
        << result.errors;
    EXPECT_NE(result.screen.find("Status: Transmit operation failed"), std::string::npos)
        << result.screen;
    EXPECT_EQ(terminal.receive(1, 200), "");  // not even the sizing packet
  }
  ::close(silentWriter);
}

}  // namespace
}  // namespace paxlnk::testing
