// Who holds a device, from a fake machine: UUCP lock files (live and stale), /proc/locks
// matched by the node's file system and inode, and the /proc/*/fd scan where the lock table
// shows no PID. A live lock file stops the open before the device is touched.
#include "host/device_holders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

#include <cstdio>

#include "serial/tty_device.h"
#include "support/fake_host.h"
#include "support/pty_pair.h"

namespace paxlnk::testing {
namespace {

// PID 1 always runs; this one cannot (above any pid_max).
constexpr int kLivePid = 1;
constexpr const char* kDeadPid = "99999999";

// Keeps the order and any duplicates, so comparing the result with a list of PIDs checks order and
// count as well as membership.
std::vector<int> pidsOf(const std::vector<DeviceHolder>& holders) {
  std::vector<int> pids;
  for (const DeviceHolder& holder : holders) pids.push_back(holder.pid);
  return pids;
}

// "1: FLOCK  ADVISORY  WRITE <pid> <dev major>:<dev minor>:<inode> 0 EOF" for the file at
// `path` in the tree, as the kernel writes it (hexadecimal device numbers).
std::string lockLine(const FakeHost& host, const std::string& path, const std::string& pid,
                     long inodeShift = 0, const char* arrow = "") {
  // The numbers come from the real file behind the tree path, since its device and inode differ
  // from run to run.
  struct stat info {};
  EXPECT_EQ(::stat(host.real(path).c_str(), &info), 0);
  char line[160];
  // Device numbers are padded to two hexadecimal digits: major 8, minor 17 gives 08:11. An
  // inodeShift of 1 names another inode on the same file system, and an arrow of "-> " marks a
  // process waiting for the lock.
  std::snprintf(line, sizeof line, "1: %sFLOCK  ADVISORY  WRITE %s %02x:%02x:%lu 0 EOF\n", arrow,
                pid.c_str(), major(info.st_dev), minor(info.st_dev),
                static_cast<unsigned long>(info.st_ino + inodeShift));
  return line;
}

class HoldersTest : public ::testing::Test {
 protected:
  HoldersTest() {
    host.usbAdapter("ttyUSB0", "ftdi_sio", 16);
    // The length is given because NUL bytes separate the arguments: built from the bare literal,
    // the string would end at "init". It counts the last NUL too, here 5 + 7 = 12.
    host.write("/proc/1/cmdline", std::string("init\0splash\0", 12));
    host.write("/proc/77/cmdline", std::string("minicom\0-D\0/dev/ttyUSB0\0", 24));
    host.write("/proc/78/cmdline", std::string("bash\0", 5));
    host.write("/proc/78/comm", "bash\n");
  }
  FakeHost host;
};

TEST_F(HoldersTest, LockFilesWithALivePidNameTheHolderStaleOnesAreIgnored) {
  const std::string byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
  struct Case {
    const char* what;
    const char* lockFile;
    std::string content;
    std::string device;  // the path the user gave
    std::vector<int> holders;
  } cases[] = {
      {"HDB, /var/lock", "/var/lock/LCK..ttyUSB0", "      1\n", "/dev/ttyUSB0", {kLivePid}},
      {"/run/lock", "/run/lock/LCK..ttyUSB0", "1\n", "/dev/ttyUSB0", {kLivePid}},
      {"named by the device a link leads to", "/var/lock/LCK..ttyUSB0", "1\n", byId, {kLivePid}},
      {"dead PID", "/var/lock/LCK..ttyUSB0", std::string(kDeadPid) + "\n", "/dev/ttyUSB0", {}},
      {"no PID in it", "/var/lock/LCK..ttyUSB0", "minicom\n", "/dev/ttyUSB0", {}},
      {"another device's", "/var/lock/LCK..ttyUSB1", "1\n", "/dev/ttyUSB0", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.write(c.lockFile, c.content);
    std::vector<DeviceHolder> holders = lockFileHolders(host.files(), c.device);
    EXPECT_EQ(pidsOf(holders), c.holders);
    if (!holders.empty()) {
      // The NUL between the arguments comes back as a space and the last one is dropped. Each case
      // that expects a holder uses PID 1, so one text fits them.
      EXPECT_EQ(holders[0].command, "init splash");
      EXPECT_EQ(holders[0].lockFile, c.lockFile);
    }
    // Without this, a live lock file from one case would still name a holder in the next.
    std::filesystem::remove(host.real(c.lockFile));
  }
  EXPECT_TRUE(std::filesystem::is_empty(host.real("/var/lock"))) << "lock files are only read";
}

TEST_F(HoldersTest, LockTableMatchesTheNodeAndFallsBackToDescriptorsWhenItShowsNoPid) {
  host.makeDirectory("/proc/78/fd");
  // PID 78 can come only from this link, and 77 only from the lock table, so the expected PID
  // tells which route found it. In the first case both could match, yet only 77 is returned: a PID
  // from the table keeps the descriptor scan out.
  host.link("/proc/78/fd/0", "/dev/ttyUSB0");  // bash has it open (no lock)
  struct Case {
    const char* what;
    std::string locks;
    bool scanDescriptors;
    std::vector<int> holders;
  } cases[] = {
      {"flock holder", lockLine(host, "/dev/ttyUSB0", "77"), true, {77}},
      {"another inode on the same file system, and a waiter",
       lockLine(host, "/dev/ttyUSB0", "1", 1) + lockLine(host, "/dev/ttyUSB0", "1", 0, "-> "),
       true,
       {78}},
      {"holder in another PID namespace", lockLine(host, "/dev/ttyUSB0", "0"), true, {78}},
      {"holder in another PID namespace, no scan", lockLine(host, "/dev/ttyUSB0", "0"), false, {}},
      {"no locks", "", true, {78}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.write("/proc/locks", c.locks);
    EXPECT_EQ(pidsOf(deviceHolders(host.files(), "/dev/ttyUSB0", c.scanDescriptors)), c.holders);
  }
}

TEST_F(HoldersTest, HoldersAreDescribedByPidAndCommandLine) {
  host.write("/proc/locks", lockLine(host, "/dev/ttyUSB0", "77"));
  host.write("/var/lock/LCK..ttyUSB0", "1\n");
  // The two sources are joined with the lock file's PID 1 ahead of the lock table's PID 77, and
  // the description keeps that order.
  std::vector<DeviceHolder> holders = deviceHolders(host.files(), "/dev/ttyUSB0", false);
  EXPECT_EQ(describeHolders(holders), "PID 1 (init splash), PID 77 (minicom -D /dev/ttyUSB0)");
}

TEST(LockFileOpenTest, ALiveLockFileRefusesTheDeviceBeforeItIsTouched) {
  PtyPair pty;
  // The lock file is named by the last part of the path: a slave at /dev/pts/5 gives LCK..5.
  const std::string name = std::filesystem::path(pty.slavePath()).filename();
  // The live PID goes first, while the line still has the settings it was created with; the dead
  // one then shows that the same device opens when the lock is stale.
  for (const char* pid : {"1", kDeadPid}) {
    SCOPED_TRACE(pid);
    FakeHost host;
    host.write("/run/lock/LCK.." + name, std::string(pid) + "\n");
    OpenFailure failure;
    std::unique_ptr<TtyDevice> device =
        TtyDevice::open(pty.slavePath(), failure, {host.files(), ioctlDriverFlags});
    termios settings{};
    // The master end reports the settings it shares with the slave, so they can be read without
    // opening the slave.
    ASSERT_EQ(::tcgetattr(pty.master(), &settings), 0);
    if (std::string(pid) == kDeadPid) {
      EXPECT_NE(device, nullptr) << failure.reason;
      continue;
    }
    EXPECT_EQ(device, nullptr);
    EXPECT_TRUE(failure.inUse);
    EXPECT_EQ(failure.error, EBUSY);
    EXPECT_NE(failure.reason.find("/run/lock/LCK.." + name), std::string::npos) << failure.reason;
    // A new pseudo-terminal starts in canonical mode and raw mode clears ICANON, so the bit still
    // being set shows the open stopped before changing the line.
    EXPECT_NE(settings.c_lflag & ICANON, 0u) << "the line was not put in raw mode";
  }
}

}  // namespace
}  // namespace paxlnk::testing
