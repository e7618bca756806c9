// What another user can plant where PAXLNK reads the machine's files (the lock directories
// are writable by everyone): a FIFO, a link to /dev/zero, a link to a file elsewhere, a huge
// file. None reads as a lock or a table line, and none makes a read wait or grow: each check
// runs in a child with two seconds and a bound on its memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "host/device_holders.h"
#include "host/user_identity.h"
#include "support/bounded_child.h"
#include "support/fake_host.h"

namespace paxlnk::testing {
namespace {

using ::testing::ExitedWithCode;

constexpr off_t kHugeBytes = off_t{1} << 30;  // sparse: no disk is used

// A sparse file of kHugeBytes at `path` in the tree, starting with `start`.
void plantHugeFile(FakeHost& host, const std::string& path, const std::string& start = "") {
  host.write(path, start);
  ASSERT_EQ(::truncate(host.real(path).c_str(), kHugeBytes), 0);
}

void plantLink(FakeHost& host, const std::string& path, const std::string& realTarget) {
  std::filesystem::create_directories(std::filesystem::path(host.real(path)).parent_path());
  ASSERT_EQ(::symlink(realTarget.c_str(), host.real(path).c_str()), 0);
}

std::string describe(const std::vector<DeviceHolder>& holders) {
  std::string text;
  for (const DeviceHolder& holder : holders) {
    text += std::to_string(holder.pid) + " " + holder.lockFile + ";";
  }
  return text;
}

struct Plant {
  const char* what;
  std::function<void(FakeHost&, const std::string&)> at;
};

// /var/lock is read before /run/lock: whatever is planted in the first, the live lock file
// in the second is still found, at once.
TEST(PlantedLockFileTest, WhatIsNotASmallRegularFileIsNotALock) {
  const Plant plants[] = {
      {"a FIFO without a writer",
       [](FakeHost& host, const std::string& path) {
         host.makeDirectory("/var/lock");
         ASSERT_EQ(::mkfifo(host.real(path).c_str(), 0666), 0);
       }},
      {"a link to /dev/zero",
       [](FakeHost& host, const std::string& path) { plantLink(host, path, "/dev/zero"); }},
      {"a link to a lock file elsewhere",
       [](FakeHost& host, const std::string& path) {
         host.write("/tmp/elsewhere", "1\n");
         plantLink(host, path, host.real("/tmp/elsewhere"));
       }},
      {"a huge file", [](FakeHost& host, const std::string& path) { plantHugeFile(host, path); }},
      {"a directory", [](FakeHost& host, const std::string& path) { host.makeDirectory(path); }},
  };
  const std::string planted = "/var/lock/LCK..ttyUSB0";
  for (const Plant& plant : plants) {
    SCOPED_TRACE(plant.what);
    FakeHost host;
    host.usbAdapter("ttyUSB0", "ftdi_sio", 16);
    host.write("/run/lock/LCK..ttyUSB0", "         1\n");
    plant.at(host, planted);
    EXPECT_EXIT(runBounded([&]() -> std::string {
                  if (host.files().readText(planted)) return "read as a file";
                  const std::string holders =
                      describe(lockFileHolders(host.files(), "/dev/ttyUSB0"));
                  if (holders != "1 /run/lock/LCK..ttyUSB0;") return "holders: " + holders;
                  return "";
                }),
                ExitedWithCode(0), "")
        << plant.what;
  }
}

TEST(PlantedLockFileTest, ALockFileIsReadUpToItsBoundAndNoFurther) {
  for (const std::size_t size : {HostFiles::kSmallFileBytes, HostFiles::kSmallFileBytes + 1}) {
    SCOPED_TRACE(size);
    FakeHost host;
    host.usbAdapter("ttyUSB0", "ftdi_sio", 16);
    std::string content = "1\n";
    content.resize(size, ' ');
    host.write("/run/lock/LCK..ttyUSB0", content);
    const bool fits = size <= HostFiles::kSmallFileBytes;
    EXPECT_EQ(host.files().readText("/run/lock/LCK..ttyUSB0").has_value(), fits);
    EXPECT_EQ(lockFileHolders(host.files(), "/dev/ttyUSB0").size(), fits ? 1u : 0u);
  }
}

// /proc/locks and /etc/group are read a line at a time: a huge one is read to its bound with
// what came before used, a link where none belongs is not followed, and /etc's links are
// followed only to a regular file.
TEST(PlantedTableTest, TablesAreReadALineAtATimeToTheirBoundAndOnlyAsRegularFiles) {
  struct Case {
    const char* what;
    std::function<void(FakeHost&)> plant;
    std::string holders;  // of /dev/ttyUSB0, by /proc/locks
    std::string dialout;  // the name of group 20
  };
  const std::string dialoutGroup = "dialout:x:20:pat\n";
  const auto lockLine = [](FakeHost& host) {
    struct stat node {};
    EXPECT_EQ(::stat(host.real("/dev/ttyUSB0").c_str(), &node), 0);
    char line[120];
    std::snprintf(line, sizeof line, "1: FLOCK  ADVISORY  WRITE 1 %02x:%02x:%lu 0 EOF\n",
                  major(node.st_dev), minor(node.st_dev), static_cast<unsigned long>(node.st_ino));
    return std::string(line);
  };
  const Case cases[] = {
      {"a huge /proc/locks, the device's lock first",
       [&](FakeHost& host) { plantHugeFile(host, "/proc/locks", lockLine(host)); }, "1 ;", "20"},
      {"/proc/locks a link to /dev/zero",
       [](FakeHost& host) { plantLink(host, "/proc/locks", "/dev/zero"); }, "", "20"},
      {"/proc/locks a link to a table elsewhere",
       [&](FakeHost& host) {
         host.write("/tmp/locks", lockLine(host));
         plantLink(host, "/proc/locks", host.real("/tmp/locks"));
       },
       "", "20"},
      {"/etc/group a link to /dev/zero",
       [](FakeHost& host) { plantLink(host, "/etc/group", "/dev/zero"); }, "", "20"},
      {"/etc/group a link to a table elsewhere",
       [&](FakeHost& host) {
         host.write("/usr/lib/group", dialoutGroup);
         plantLink(host, "/etc/group", host.real("/usr/lib/group"));
       },
       "", "dialout"},
      {"/etc/group with a line longer than the bound before it",
       [&](FakeHost& host) {
         host.write("/etc/group", "big:x:30:" + std::string(HostFiles::kSmallFileBytes, 'm') +
                                      "\n" + dialoutGroup);
       },
       "", "dialout"},
      {"a huge /etc/group",
       [&](FakeHost& host) { plantHugeFile(host, "/etc/group", dialoutGroup); }, "", "dialout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost host;
    host.usbAdapter("ttyUSB0", "ftdi_sio", 16);
    c.plant(host);
    EXPECT_EXIT(runBounded([&]() -> std::string {
                  const std::string holders =
                      describe(deviceHolders(host.files(), "/dev/ttyUSB0", false));
                  const std::string dialout = UserDatabase(host.files()).groupName(20);
                  if (holders != c.holders || dialout != c.dialout) {
                    return "holders: " + holders + " group 20: " + dialout;
                  }
                  return "";
                }),
                ExitedWithCode(0), "")
        << c.what;
  }
}

}  // namespace
}  // namespace paxlnk::testing
