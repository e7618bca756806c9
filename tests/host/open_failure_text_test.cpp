// A port that did not open, in plain words: a missing device, one without a UART, one this
// user may not open (judged from owner, group, mode and /etc/group), a busy one.
#include "host/open_failure_text.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "host/device_access.h"
#include "support/fake_host.h"

namespace paxlnk::testing {
namespace {

// These IDs must agree with the passwd and group lines that MachineTest writes, because the
// reports turn the numbers into names through those files.
constexpr uid_t kPat = 1000;
constexpr uid_t kAlice = 1001;
constexpr gid_t kDialout = 20;
constexpr gid_t kPatsGroup = 1000;

class MachineTest : public ::testing::Test {
 protected:
  MachineTest() {
    host.write("/etc/passwd",
               "root:x:0:0:root:/root:/bin/bash\n"
               "pat:x:1000:1000:Pat:/home/pat:/bin/bash\n"
               "alice:x:1001:1001::/home/alice:/bin/sh\n");
    // PID 1 is the holder in the busy-device test, where its command appears as "init". The length
    // of 5 keeps the closing NUL.
    host.write("/proc/1/cmdline", std::string("init\0", 5));
  }
  // Membership as /etc/group has it, which can differ from the groups an Identity carries. The
  // argument is the comma-separated last field: "alice,pat" gives the line dialout:x:20:alice,pat.
  void groups(const std::string& dialoutMembers) {
    host.write("/etc/group",
               "root:x:0:\ndialout:x:20:" + dialoutMembers + "\npat:x:1000:\nalice:x:1001:\n");
  }
  std::string explain(int error, const std::string& device, const Identity& me, bool inUse = false,
                      const std::string& step = "") {
    // The ": something" reason is a marker: it shows up in a report only when explainOpenFailure
    // passes the failure's own text through instead of wording one itself.
    OpenFailure failure{inUse, error, step, device + ": something"};
    return explainOpenFailure(failure, device, "PAXLNK_COM2", host.files(), me);
  }
  FakeHost host;
  // Has only the user's own group, so dialout never counts as held by this login.
  Identity pat{kPat, kPatsGroup, {kPatsGroup}};
};

struct AccessCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores, without spaces.
  const char* what;
  uid_t owner;
  gid_t group;
  mode_t mode;
  const char* dialoutMembers;
  // The groups the running login holds. When dialoutMembers lists pat but this list lacks 20, the
  // verdict is kGroupNotInThisLogin rather than kNotInGroup.
  std::vector<gid_t> loginGroups;
  AccessVerdict verdict;
  std::string advice;  // what the report says after owner, group and mode
};

class DeviceAccessTest : public MachineTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(DeviceAccessTest, VerdictAndWayInFollowOwnerGroupAndMode) {
  const AccessCase& c = GetParam();
  groups(c.dialoutMembers);
  host.device("/dev/ttyUSB0", c.owner, c.group, c.mode);
  // Built from the case's own groups instead of the fixture's pat, and used for both the verdict
  // and the report so that the two judge the same user.
  Identity me{kPat, kPatsGroup, c.loginGroups};
  std::optional<DeviceAccess> access = judgeAccess(host.files(), "/dev/ttyUSB0", me);
  ASSERT_TRUE(access.has_value());
  EXPECT_EQ(access->verdict, c.verdict);
  // With access granted there is no refusal to explain, which is why these cases leave their
  // advice empty.
  if (c.verdict == AccessVerdict::kMayOpen) return;
  const std::string report = explain(EACCES, "/dev/ttyUSB0", me);
  const std::string start = "/dev/ttyUSB0 may not be opened by this user (Permission denied): ";
  EXPECT_EQ(report.substr(0, start.size()), start) << report;
  EXPECT_EQ(report.substr(start.size()), c.advice);
  // Where the node's group is root, the usual advice to join the group would hand out root's
  // group, so the report must not suggest it.
  EXPECT_EQ(report.find("-aG root"), std::string::npos) << "never the way in";
}

// Pat is user 1000 and owns none of these nodes, so the group and other bits decide. With 0660 and
// group 20, the login needs group 20; with 0666 the other bits already let pat in. With 0600 the
// group bits are empty, so being listed in dialout does not help in RootOnly, and only the owner
// is left: root there, alice in AnotherUsers.
INSTANTIATE_TEST_SUITE_P(
    Modes, DeviceAccessTest,
    ::testing::Values(
        AccessCase{"NotInTheGroup",
                   0,
                   kDialout,
                   0660,
                   "alice",
                   {kPatsGroup},
                   AccessVerdict::kNotInGroup,
                   "owner root, group dialout, crw-rw----; members of the group dialout may open "
                   "it: sudo usermod -aG dialout $USER, then log in again"},
        AccessCase{"InTheGroupSinceThisLogin",
                   0,
                   kDialout,
                   0660,
                   "alice,pat",
                   {kPatsGroup},
                   AccessVerdict::kGroupNotInThisLogin,
                   "owner root, group dialout, crw-rw----; you are in the group dialout "
                   "(/etc/group says so), but this login does not have it yet: log in again, or "
                   "run newgrp dialout"},
        AccessCase{"InTheGroupNow",
                   0,
                   kDialout,
                   0660,
                   "pat",
                   {kPatsGroup, kDialout},
                   AccessVerdict::kMayOpen,
                   ""},
        AccessCase{"OpenToAll", 0, kDialout, 0666, "", {kPatsGroup}, AccessVerdict::kMayOpen, ""},
        AccessCase{"GroupRoot",
                   0,
                   0,
                   0660,
                   "",
                   {kPatsGroup},
                   AccessVerdict::kOnlyRoot,
                   "owner root, group root, crw-rw----; only root may open it"},
        AccessCase{"RootOnly",
                   0,
                   kDialout,
                   0600,
                   "pat",
                   {kPatsGroup},
                   AccessVerdict::kOnlyRoot,
                   "owner root, group dialout, crw-------; only root may open it"},
        AccessCase{"AnotherUsers",
                   kAlice,
                   kDialout,
                   0600,
                   "",
                   {kPatsGroup},
                   AccessVerdict::kOnlyOwner,
                   "owner alice, group dialout, crw-------; only its owner alice may open it"}),
    [](const auto& test) { return std::string(test.param.what); });

TEST_F(MachineTest, MissingAndEmptyDevicesSayWhichVariableToSet) {
  groups("");
  // No ttyS1 is created, which makes it the missing device of the first case.
  host.builtInPort("ttyS3", 0);
  host.usbAdapter("ttyUSB0", "ftdi_sio", 16);
  const std::string listThem = "; set PAXLNK_COM2 to the device (paxlnk PORTS lists them)";
  struct Case {
    const char* what;
    int error;
    const char* device;
    // Tells apart failures with the same error number: EIO with an empty step on ttyS3 means no
    // UART, while EIO with "cannot set raw mode" on ttyUSB0 gives back the failure's own reason.
    std::string step;
    std::string report;
  } cases[] = {
      {"missing", ENOENT, "/dev/ttyS1", "",
       "/dev/ttyS1 does not exist (No such file or directory)" + listThem},
      {"no UART", EIO, "/dev/ttyS3", "",
       "/dev/ttyS3 is a built-in port with no UART behind it (Input/output error)" + listThem},
      {"unplugged", ENXIO, "/dev/ttyUSB0", "",
       "/dev/ttyUSB0 has no device behind it now (No such device or address); plug the adapter "
       "in again" +
           std::string(", or set PAXLNK_COM2 to the device (paxlnk PORTS lists them)")},
      {"not a tty", ENOTTY, "/dev/null", "not a serial device",
       "/dev/null is not a serial device (Inappropriate ioctl for device)" + listThem},
      {"a later step", EIO, "/dev/ttyUSB0", "cannot set raw mode", "/dev/ttyUSB0: something"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(explain(c.error, c.device, pat, false, c.step), c.report);
  }
}

TEST_F(MachineTest, BusyDeviceNamesItsHolderAndTheLockFile) {
  groups("");
  host.usbAdapter("ttyUSB0", "ftdi_sio", 16);
  // PID 1 counts as alive, so this lock file is enough to name the holder; no lock table is
  // written here.
  host.write("/var/lock/LCK..ttyUSB0", "1\n");
  EXPECT_EQ(explain(EBUSY, "/dev/ttyUSB0", pat, true, "in use by another program"),
            "/dev/ttyUSB0 is in use by PID 1 (init), whose lock file /var/lock/LCK..ttyUSB0 says "
            "so (Device or resource busy); end that program, or set PAXLNK_COM2 to another "
            "device");
  // With the lock file gone nothing names a holder, but inUse is still true, so the report says
  // the device is busy without a PID. The text in parentheses follows the error number, here
  // EWOULDBLOCK instead of EBUSY.
  std::filesystem::remove(host.real("/var/lock/LCK..ttyUSB0"));
  EXPECT_EQ(explain(EWOULDBLOCK, "/dev/ttyUSB0", pat, true, "in use by another program"),
            "/dev/ttyUSB0 is in use by another program, one this user cannot see (Resource "
            "temporarily unavailable); end the program that holds it, or set PAXLNK_COM2 to "
            "another device");
}

}  // namespace
}  // namespace paxlnk::testing
