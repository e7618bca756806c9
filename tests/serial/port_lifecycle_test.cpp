// Opening, configuring and closing a port: exclusive use, the reasons kept for a failed open,
// the device's settings put back at close, and what a port that is not open answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "host/port_path.h"
#include "port_fixture.h"

namespace paxlnk::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Port numbers count from 0 and the variables from 1, so port 2 is looked up as PAXLNK_COM3 and
// falls back to /dev/ttyS2.
TEST(PortPathTest, EnvironmentNamesTheDeviceElseTtyS) {
  ScopedEnv unset("PAXLNK_COM3", "");
  EXPECT_EQ(devicePathForPort(2), "/dev/ttyS2");
  ScopedEnv set("PAXLNK_COM3", "/dev/ttyUSB0");
  EXPECT_EQ(devicePathForPort(2), "/dev/ttyUSB0");
  EXPECT_EQ(devicePathForPort(3), "/dev/ttyS3") << "each port has its own variable";
}

// One way an open can fail. `reason` is the text that follows the path in the kept message, so it
// starts with a space and the whole message can be checked as path + reason.
struct FailingDevice {
  const char* what;
  std::string path;  // empty: a regular file made for the test
  std::string reason;
  // GoogleTest finds this by argument-dependent lookup and prints the short name in failure output
  // instead of the object's bytes.
  friend void PrintTo(const FailingDevice& device, std::ostream* out) { *out << device.what; }
};

class OpenFailureTest : public ::testing::TestWithParam<FailingDevice> {};

// The failed open must leave three things behind: the message under the port that failed, that
// port still closed (no speed to report), and the other ports without a message.
TEST_P(OpenFailureTest, FailedOpenKeepsPathAndReason) {
  const FailingDevice& device = GetParam();
  std::string path = device.path;
  if (path.empty()) {
    // The process ID in the name keeps test processes that run at the same time from sharing the
    // file.
    path = ::testing::TempDir() + "paxlnk_not_a_tty_" + std::to_string(::getpid());
    // The file has to exist: opening it then succeeds and the failure comes from the terminal
    // call, not from a missing path.
    std::fclose(std::fopen(path.c_str(), "w"));
  }
  ScopedEnv com3("PAXLNK_COM3", path);
  MachineServices machine;
  PortServices& serial = machine.serial;
  EXPECT_EQ(serial.SWOPENCOM(2, kQueueSize, kQueueSize), SWCNOPORT);
  EXPECT_EQ(serial.openFailure(2), path + device.reason);
  EXPECT_EQ(serial.SWGETBAUD(2), std::nullopt);
  EXPECT_EQ(serial.openFailure(0), "") << "other ports did not fail";
  if (device.path.empty()) std::filesystem::remove(path);
}

// The missing path fails in open() itself. /dev/null and the regular file can be opened and fail
// at the first terminal ioctl, hence their common reason. The hint names PAXLNK_COM3 because the
// failing port is number 2.
INSTANTIATE_TEST_SUITE_P(
    Devices, OpenFailureTest,
    ::testing::Values(
        FailingDevice{"missing", "/nonexistent/ttyUSB9",
                      " does not exist (No such file or directory); set PAXLNK_COM3 to the "
                      "device (paxlnk PORTS lists them)"},
        FailingDevice{"null", "/dev/null",
                      " is not a serial device (Inappropriate ioctl for device); set PAXLNK_COM3 "
                      "to the device (paxlnk PORTS lists them)"},
        FailingDevice{"file", "",
                      " is not a serial device (Inappropriate ioctl for device); set PAXLNK_COM3 "
                      "to the device (paxlnk PORTS lists them)"}),
    [](const auto& test) { return std::string(test.param.what); });

// -1 and 8 lie just outside the range at either end. openFailure must give an explanation for such
// a number too, although no port stands behind it.
TEST(PortNumberTest, PortsOutsideZeroToSevenAreRefused) {
  MachineServices machine;
  PortServices& serial = machine.serial;
  for (int port : {-1, 8, 100}) {
    EXPECT_EQ(serial.SWOPENCOM(port, kQueueSize, kQueueSize), SWCINVALIDPORT) << port;
    EXPECT_NE(serial.openFailure(port).find("does not exist"), std::string::npos) << port;
  }
}

// An empty optional means that there is no open port to ask, which keeps it apart from an open
// port's own answers such as an empty queue or a count of 0.
TEST(PortNumberTest, OperationsOnAPortNotOpenGiveNoValue) {
  PtyPair pty;
  ScopedEnv com1("PAXLNK_COM1", pty.slavePath());
  MachineServices machine;
  PortServices& serial = machine.serial;
  ASSERT_EQ(serial.SWOPENCOM(0, kQueueSize, kQueueSize), SWCSUCCESSFUL);
  // Port 0 is opened and closed first so that the loop meets a port that once had a device, beside
  // one that never had.
  ASSERT_EQ(serial.SWCLOSECOM(0, 0), SWCSUCCESSFUL);

  for (int port : {-1, 0 /* closed again */, 3 /* never opened */, 8}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(serial.SWSETUART(port, 19200, 0, 8, 1), std::nullopt);
    EXPECT_EQ(serial.SWCLOSECOM(port, 0), std::nullopt);
    EXPECT_EQ(serial.SWGETBAUD(port), std::nullopt);
    EXPECT_EQ(serial.SWFLUSHTX(port), std::nullopt);
    EXPECT_EQ(serial.SWFLUSHRX(port), std::nullopt);
    EXPECT_EQ(serial.SWTXCHAR(port, 'x'), std::nullopt);
    EXPECT_EQ(serial.SWRXCHAR(port), std::nullopt);
    EXPECT_EQ(serial.SWRXEMPTY(port), std::nullopt);
    EXPECT_EQ(serial.SWGRXCOUNT(port), std::nullopt);
    EXPECT_EQ(serial.SWGTXSPACE(port), std::nullopt);
  }
  // The loop offered 'x' to port 0, whose device was this pair; had the closed port still passed
  // it on, it would be waiting here.
  EXPECT_FALSE(pty.hasInput());
}

using ExclusiveOpenTest = PtyPortTest;

// The holder is the fixture's port 0. The second set of services tries the same device by its own
// name through port 0 and by a symbolic link through port 1, so a check that compared path names
// would miss the second try.
TEST_F(ExclusiveOpenTest, SecondOpenerIsRefusedWhateverPathItUses) {
  const std::string link = ::testing::TempDir() + "paxlnk_link_" + std::to_string(::getpid());
  // A link left by an earlier run that had the same process ID would make create_symlink throw.
  std::filesystem::remove(link);
  std::filesystem::create_symlink(pty_.slavePath(), link);
  ScopedEnv com2("PAXLNK_COM2", link);

  // These services live in the same process as the holder, so the refusal cannot depend on the two
  // having different process IDs.
  MachineServices otherMachine;

  PortServices& other = otherMachine.serial;
  EXPECT_EQ(other.SWOPENCOM(0, kQueueSize, kQueueSize), SWCPORTINUSE);
  // Root passes TIOCEXCL and meets the lock; anyone else is stopped by TIOCEXCL already.
  // Either way the lock names the holder: this very process.
  const std::string why = other.openFailure(0);
  // rfind with position 0 can match only at the very start, so the result 0 means that the message
  // begins with this text. What follows the parenthesis is left out of the comparison.
  EXPECT_EQ(
      why.rfind(pty_.slavePath() + " is in use by PID " + std::to_string(::getpid()) + " (", 0), 0u)
      << why;
  EXPECT_NE(why.find(::geteuid() == 0 ? "(Resource temporarily unavailable); end that program"
                                      : "(Device or resource busy); end that program"),
            std::string::npos)
      << why;
  EXPECT_EQ(other.SWOPENCOM(1, kQueueSize, kQueueSize), SWCPORTINUSE)
      << "the lock is on the device";
  EXPECT_EQ(serial_.SWOPENCOM(0, kQueueSize, kQueueSize), SWCPORTINUSE) << "already open here";
  EXPECT_EQ(serial_.SWGETBAUD(0), 19200) << "the open port is untouched";

  // Once the holder closes, the same link that was refused must open, and the success must clear
  // the message that the refusal left for port 1.
  serial_.SWCLOSECOM(0, 0);
  EXPECT_EQ(other.SWOPENCOM(1, kQueueSize, kQueueSize), SWCSUCCESSFUL) << other.openFailure(1);
  EXPECT_EQ(other.openFailure(1), "");
  std::filesystem::remove(link);
}

using LineSetupTest = PtyPortTest;

// A refused speed must change neither the device nor what SWGETBAUD reports. The port is put at
// 9600 first, so the 9600 read after 12345, 0 and -9600 can only be the earlier setting.
TEST_F(LineSetupTest, StandardSpeedsAreTakenOthersLeaveTheSpeedInForce) {
  for (long speed : {50L, 300L, 9600L, 38400L, 115200L, 4000000L}) {
    EXPECT_EQ(serial_.SWSETUART(0, speed, 0, 8, 1), SWCSUCCESSFUL) << speed;
    EXPECT_EQ(serial_.SWGETBAUD(0), speed);
  }
  EXPECT_EQ(serial_.SWSETUART(0, 9600, 0, 8, 1), SWCSUCCESSFUL);
  for (long speed : {12345L, 0L, -9600L}) {
    EXPECT_EQ(serial_.SWSETUART(0, speed, 0, 8, 1), SWCNOPORT) << speed;
    EXPECT_EQ(serial_.SWGETBAUD(0), 9600) << speed;
  }
}

// tcsetattr reports success when it could carry out any one of the changes asked for, so a format
// that the device did not take shows only when the settings are read back.
TEST_F(LineSetupTest, FormatTheDeviceRefusesIsReportedAndRestIsInForce) {
  UniqueFd observer(::open(pty_.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
  termios settings{};

  EXPECT_EQ(serial_.SWSETUART(0, 2400, 0, 8, 2), SWCSUCCESSFUL);
  ASSERT_EQ(::tcgetattr(observer.get(), &settings), 0);
  EXPECT_NE(settings.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(::cfgetospeed(&settings), speed_t{B2400});

  // A pseudo-terminal always carries 8 bits without parity.
  EXPECT_EQ(serial_.SWSETUART(0, 2400, 24, 7, 1), SWCNOPORT);
  ASSERT_EQ(::tcgetattr(observer.get(), &settings), 0);
  EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB), tcflag_t{CS8});
  EXPECT_EQ(serial_.SWGETBAUD(0), 2400);
}

// EXPECT, not ASSERT: GoogleTest's ASSERT macros return without a value and do not compile in a
// function that returns one. On failure the caller gets zeroed settings.
termios readSettings(int fd) {
  termios settings{};
  EXPECT_EQ(::tcgetattr(fd, &settings), 0);
  return settings;
}

// Starting from -1 keeps a failed ioctl from passing as either answer, since callers compare with
// 0 or 1.
int exclusiveFlag(int fd) {
  int exclusive = -1;
  EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
  return exclusive;
}

// Comparing field by field lets a failure name the setting that was not put back, which comparing
// the structures as raw memory could not do.
void expectSameSettings(const termios& before, const termios& after) {
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  for (int i = 0; i < NCCS; ++i) EXPECT_EQ(after.c_cc[i], before.c_cc[i]) << "c_cc " << i;
  EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
}

enum class CloseBy { kSwclosecom, kDestructor };

void PrintTo(CloseBy closeBy, std::ostream* out) {
  *out << (closeBy == CloseBy::kSwclosecom ? "SWCLOSECOM" : "destructor");
}

// Unlike PtyPortTest this opens no port, because the test must change the device's settings before
// the services first see them. `com1_` has to stay below `pty_`: members are initialised in order
// of declaration, and it reads the slave's path.
class RestoreAtCloseTest : public ::testing::TestWithParam<CloseBy> {
 protected:
  PtyPair pty_;
  ScopedEnv com1_{"PAXLNK_COM1", pty_.slavePath()};
};

TEST_P(RestoreAtCloseTest, SettingsComeBackAndLastBytesStillArrive) {
  // Opened before the services take the port, since TIOCEXCL would then turn away an observer
  // without root's rights. It stays open throughout to read the settings before, during and after.
  UniqueFd observer(::open(pty_.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
  termios cooked = readSettings(observer.get());  // the pair starts cooked; add more to undo
  // These values differ from what the open port uses (no CRTSCTS, one stop bit, CLOCAL on, VMIN
  // 0), so one that close forgets to restore shows up in the comparison.
  cooked.c_cflag |= CRTSCTS | CSTOPB;
  cooked.c_cflag &= ~CLOCAL;
  cooked.c_cc[VMIN] = 1;
  ::cfsetspeed(&cooked, B1200);
  ASSERT_EQ(::tcsetattr(observer.get(), TCSANOW, &cooked), 0);
  // Read back rather than copied from `cooked`, because the driver may adjust what it was asked
  // for and close can only return to what was really in force.
  const termios before = readSettings(observer.get());

  // The '\n' is there for the order of steps at close: written after cooked output processing is
  // back, it could arrive as CR LF. The queue must therefore go out while the settings are still
  // raw.
  const Bytes last = {'E', 'N', 'D', '\r', '\n', 0, 255};
  {
    MachineServices machine;
    PortServices& serial = machine.serial;
    ASSERT_EQ(serial.SWOPENCOM(0, kQueueSize, kQueueSize), SWCSUCCESSFUL);
    const termios raw = readSettings(observer.get());
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF), 0u);
    EXPECT_EQ(raw.c_cflag & (CRTSCTS | CSTOPB | PARENB | CSIZE | CLOCAL | CREAD),
              tcflag_t{CS8 | CLOCAL | CREAD});
    EXPECT_EQ(raw.c_cc[VMIN], 0);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
    EXPECT_EQ(exclusiveFlag(observer.get()), 1);

    for (std::uint8_t byte : last) serial.SWTXCHAR(0, byte);
    // In the other case nothing closes the port here, and the end of this block destroys
    // `machine`, which must do the same work.
    if (GetParam() == CloseBy::kSwclosecom) {
      EXPECT_EQ(serial.SWCLOSECOM(0, 0), SWCSUCCESSFUL);
    }
  }
  expectSameSettings(before, readSettings(observer.get()));
  EXPECT_EQ(exclusiveFlag(observer.get()), 0) << "TIOCEXCL would lock others out";
  // Asking for one byte more than was sent lets an extra byte show; when there is none, the call
  // runs until its 200 ms are over.
  EXPECT_EQ(pty_.receive(last.size() + 1, milliseconds(200)), last);

  MachineServices nextMachine;

  PortServices& next = nextMachine.serial;
  EXPECT_EQ(next.SWOPENCOM(0, kQueueSize, kQueueSize), SWCSUCCESSFUL) << next.openFailure(0);
}

INSTANTIATE_TEST_SUITE_P(Close, RestoreAtCloseTest,
                         ::testing::Values(CloseBy::kSwclosecom, CloseBy::kDestructor),
                         [](const auto& test) {
                           return test.param == CloseBy::kSwclosecom ? "Swclosecom" : "Destructor";
                         });

// The transmit queue holds all 100,000 bytes while nobody reads, so close cannot finish until the
// thread below starts to drain the terminal.
TEST(CloseTest, CloseWaitsForBytesTheKernelCouldNotTakeYet) {
  PtyPair pty;
  ScopedEnv com1("PAXLNK_COM1", pty.slavePath());
  constexpr int kLarge = 100'000;  // several times what a pseudo-terminal buffers
  MachineServices machine;
  PortServices& serial = machine.serial;
  ASSERT_EQ(serial.SWOPENCOM(0, kQueueSize, kLarge), SWCSUCCESSFUL);
  Bytes sent;
  for (int i = 0; i < kLarge; ++i) {
    // The pattern repeats every 253 bytes, which does not divide the usual block sizes: a lost
    // block of 4096 bytes would shift it by 48 places and show in the comparison.
    sent.push_back(static_cast<std::uint8_t>(i % 253));
    ASSERT_EQ(serial.SWTXCHAR(0, sent.back()), SWCSUCCESSFUL);
  }
  Bytes arrived;
  std::thread terminal([&] {
    std::this_thread::sleep_for(milliseconds(100));
    arrived = pty.receive(sent.size(), std::chrono::milliseconds(2000));
  });
  const auto start = steady_clock::now();
  EXPECT_EQ(serial.SWCLOSECOM(0, 0), SWCSUCCESSFUL);
  const auto closing = steady_clock::now() - start;
  terminal.join();
  // The thread starts its 100 ms before `start` is taken, so the measured time can be a little
  // shorter; 90 ms leaves room for that.
  EXPECT_GE(closing, milliseconds(90));
  EXPECT_EQ(arrived, sent);
}

}  // namespace
}  // namespace paxlnk::testing
