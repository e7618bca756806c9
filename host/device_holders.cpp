/*
 * Finds the processes that hold a serial device from UUCP lock files, the kernel's lock table and
 * the open descriptors under /proc. deviceHolders asks them in that order and gathers the answers
 * in one list, where addHolder keeps the first entry for a PID, so a lock file's path is not lost
 * when the same process turns up again. The descriptor scan runs last, and only if the caller
 * allows it and the lock table left the answer open.
 */
#include "host/device_holders.h"

#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "base/base_name.h"

namespace paxlnk {
namespace {

// On many systems /var/lock is a link to /run/lock, so one lock file can be found through both;
// addHolder drops the repeat.
constexpr const char* kLockDirectories[] = {"/var/lock", "/run/lock"};
constexpr std::size_t kLongestCommand = 60;

// No sign is accepted, so "-1" fails as well as an empty text. The unsigned char matters because
// isdigit is undefined for negative values.
bool allDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Arguments joined by blanks, bytes that are not printable as '?', cut to a readable length.
std::string commandOf(const HostFiles& host, int pid) {
  const std::string process = "/proc/" + std::to_string(pid);
  // One byte beyond what is shown tells a command line that must be cut.
  std::string command = host.readStart(process + "/cmdline", kLongestCommand + 1).value_or("");
  while (!command.empty() && command.back() == '\0') command.pop_back();
  // A kernel thread or a zombie has an empty cmdline, but comm still gives its name.
  if (command.empty()) command = host.readLine(process + "/comm").value_or("");
  for (char& c : command) {
    if (c == '\0') {
      c = ' ';
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      c = '?';
    }
  }
  // 61 bytes read become 57 and "...", 60 in all; a command of exactly 60 stays whole.
  if (command.size() > kLongestCommand) command = command.substr(0, kLongestCommand - 3) + "...";
  return command.empty() ? "command not known" : command;
}

// The PID at the start of an HDB lock file ("      1570\n", perhaps a second line); 0 when
// it holds none.
int lockFilePid(const std::string& text) {
  std::istringstream in(text);
  std::string first;
  in >> first;
  // Nine digits always fit an int; ten could exceed 2147483647 and make std::stoi throw.
  if (!allDigits(first) || first.size() > 9) return 0;
  return std::stoi(first);
}

void addHolder(std::vector<DeviceHolder>& holders, DeviceHolder holder) {
  for (const DeviceHolder& known : holders) {
    if (known.pid == holder.pid) return;
  }
  holders.push_back(std::move(holder));
}

// One line of /proc/locks: "1: FLOCK  ADVISORY  WRITE 1234 00:05:517 0 EOF"; a waiter has
// "->" after the number and holds nothing. The device numbers are hexadecimal, the inode
// decimal; the PID is 0 (or -1) when the holder is not visible from here.
struct LockLine {
  int pid = 0;
  unsigned int major = 0, minor = 0;
  unsigned long long inode = 0;
};

bool parseLockLine(const std::string& line, LockLine& lock) {
  std::istringstream in(line);
  std::string number, type, mode, access, pid, where;
  if (!(in >> number >> type) || type == "->") return false;
  if (!(in >> mode >> access >> pid >> where)) return false;
  unsigned long long inode = 0;
  // "08:11:517" gives major 8, minor 17 (hexadecimal 11) and inode 517.
  if (std::sscanf(where.c_str(), "%x:%x:%llu", &lock.major, &lock.minor, &inode) != 3) return false;
  lock.inode = inode;
  lock.pid = (pid.size() < 10 && allDigits(pid)) ? std::stoi(pid) : 0;
  return true;
}

// Holders of locks on the node; `namelessSeen` tells whether a lock showed no PID.
void lockTableHolders(const HostFiles& host, const struct stat& node,
                      std::vector<DeviceHolder>& holders, bool& namelessSeen) {
  host.readLines("/proc/locks", LastLink::NotFollowed, [&](std::string_view line) {
    LockLine lock;
    if (!parseLockLine(std::string(line), lock)) return;
    // The table shows the device of the file system that the node lies on, hence st_dev and not
    // st_rdev, the serial port's own number.
    if (lock.major != major(node.st_dev) || lock.minor != minor(node.st_dev) ||
        lock.inode != node.st_ino) {
      return;
    }
    if (lock.pid > 0) {
      addHolder(holders, {lock.pid, commandOf(host, lock.pid), {}});
    } else {
      namelessSeen = true;
    }
  });
}

void descriptorHolders(const HostFiles& host, const struct stat& node,
                       std::vector<DeviceHolder>& holders) {
  for (const std::string& process : host.list("/proc")) {
    // /proc also lists names that are not processes, such as "meminfo", and "self", which would
    // repeat a process.
    if (!allDigits(process) || process.size() > 9) continue;
    const std::string fdDirectory = "/proc/" + process + "/fd";
    for (const std::string& fd : host.list(fdDirectory)) {
      std::optional<struct stat> target = host.status(fdDirectory + "/" + fd);
      // Equal device and inode numbers mean the same node, whatever path the process opened it by.
      if (target && target->st_dev == node.st_dev && target->st_ino == node.st_ino) {
        int pid = std::stoi(process);
        addHolder(holders, {pid, commandOf(host, pid), {}});
        break;
      }
    }
  }
}

}  // namespace

std::vector<DeviceHolder> lockFileHolders(const HostFiles& host, const std::string& device) {
  std::vector<std::string> names = {baseName(device)};
  // A link such as /dev/modem that leads to /dev/ttyUSB0 is looked for as both LCK..modem and
  // LCK..ttyUSB0.
  if (std::optional<std::string> target = host.resolve(device)) {
    if (baseName(*target) != names.front()) names.push_back(baseName(*target));
  }
  std::vector<DeviceHolder> holders;
  for (const char* directory : kLockDirectories) {
    for (const std::string& name : names) {
      const std::string lockFile = std::string(directory) + "/LCK.." + name;
      std::optional<std::string> text = host.readText(lockFile);
      if (!text) continue;
      int pid = lockFilePid(*text);
      if (HostFiles::processAlive(pid)) addHolder(holders, {pid, commandOf(host, pid), lockFile});
    }
  }
  return holders;
}

std::vector<DeviceHolder> deviceHolders(const HostFiles& host, const std::string& device,
                                        bool scanDescriptors) {
  std::vector<DeviceHolder> holders = lockFileHolders(host, device);
  std::optional<struct stat> node = host.status(device);
  // Without a node there is no device and inode to match, so the lock files alone answer.
  if (!node) return holders;
  const std::size_t fromLockFiles = holders.size();
  bool namelessSeen = false;
  lockTableHolders(host, *node, holders, namelessSeen);
  // Counts only PIDs the table added: one already known from a lock file leaves the size as it
  // was, and the scan may still run.
  const bool lockTableNamedSomeone = holders.size() > fromLockFiles;
  // A lock without a PID calls for the scan even when another lock named its holder.
  if (scanDescriptors && (!lockTableNamedSomeone || namelessSeen)) {
    descriptorHolders(host, *node, holders);
  }
  return holders;
}

std::string describeHolders(const std::vector<DeviceHolder>& holders) {
  std::string text;
  for (const DeviceHolder& holder : holders) {
    if (!text.empty()) text += ", ";
    text += "PID " + std::to_string(holder.pid) + " (" + holder.command + ")";
  }
  return text;
}

}  // namespace paxlnk
