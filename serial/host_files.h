#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

namespace paxlnk {

// Read-only access to what the machine tells about its devices and processes (/sys, /dev,
// /proc, /etc, the lock directories). Every path is taken under a root directory: "/" in the
// program, a fake tree in tests. Nothing here opens a device: device nodes are only looked at
// with stat(), realpath() and access().
class HostFiles {
 public:
  explicit HostFiles(std::string root = "/");

  // `path` (absolute, as on the machine) under the root.
  std::string under(const std::string& path) const;

  // The whole of a small file (a sysfs attribute, /proc/locks); empty when it cannot be read.
  std::optional<std::string> readText(const std::string& path) const;
  // Its first line without the line end and trailing blanks.
  std::optional<std::string> readLine(const std::string& path) const;
  // The names in a directory, sorted; empty when it cannot be read.
  std::vector<std::string> list(const std::string& directory) const;
  // The path with every symlink followed, as a path on the machine (under the root);
  // empty when it does not lead to anything.
  std::optional<std::string> resolve(const std::string& path) const;
  // stat(), following symlinks; empty when it fails.
  std::optional<struct stat> status(const std::string& path) const;
  // Whether this process may open the file for reading and writing, by access() with the
  // effective user and groups.
  bool mayReadAndWrite(const std::string& path) const;

  // Whether a process with this PID exists (one of another user counts).
  static bool processAlive(int pid);

 private:
  std::string root_;      // without a trailing slash; empty for "/"
  std::string realRoot_;  // the root with its own symlinks followed
};

}  // namespace paxlnk
