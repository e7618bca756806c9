#pragma once

#include <string>
#include <vector>

#include "host/host_files.h"

namespace paxlnk {

// A program that holds a serial device.
struct DeviceHolder {
  int pid = 0;
  std::string command;   // its command line, as /proc shows it
  std::string lockFile;  // the UUCP lock file that names it; empty when found otherwise
};

// Live holders named by UUCP lock files: LCK..<device's base name> in /var/lock or /run/lock
// holding the owner's PID in ASCII. A lock file whose PID is gone, or that holds no PID, is
// stale and ignored, and so is anything at that name that is not a small regular file (a
// FIFO, a link, a huge file: the lock directories are writable by every user). The base name
// is taken from the path as given and from the device it leads to. Lock files are only read,
// never made.
std::vector<DeviceHolder> lockFileHolders(const HostFiles& host, const std::string& device);

// Who holds the device: the lock file holders, the holders of a flock on the device's node in
// /proc/locks (matched by the node's st_dev and st_ino), and, where /proc/locks names nobody
// (no lock, or a holder in another PID namespace, shown without a PID), the processes whose
// /proc/*/fd entries this user can read and that lead to the node. With `scanDescriptors`
// false only lock files and /proc/locks are looked at. Each PID once.
std::vector<DeviceHolder> deviceHolders(const HostFiles& host, const std::string& device,
                                        bool scanDescriptors);

// "PID 1234 (minicom -D /dev/ttyUSB0)"; ", " between several.
std::string describeHolders(const std::vector<DeviceHolder>& holders);

}  // namespace paxlnk
