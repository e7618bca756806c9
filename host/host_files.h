#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace paxlnk {

// Whether a read follows a symbolic link that is the file's own name (links in the
// directories on the way are always followed: /var/lock is often a link to /run/lock, and
// sysfs reaches a device's attributes through its class links).
enum class LastLink {
  NotFollowed,  // a lock file, /proc, a sysfs attribute: a link there was planted
  Followed,     // /etc/passwd, /etc/group: root's files, which a system may keep elsewhere
};

// Read-only access to what the machine tells about its devices and processes (/sys, /dev,
// /proc, /etc, the lock directories). Every path is taken under a root directory: "/" in the
// program, a fake tree in tests. Nothing here opens a device: device nodes are only looked at
// with stat(), realpath() and access().
//
// The lock directories are writable by every user, so whatever is read may have been planted
// there: a FIFO (an open for reading would wait for a writer), a link to /dev/zero (endless),
// a link to a tty (opening it is a device open, with its side effects), a file of gigabytes.
// Each read therefore looks at what the name is through an O_PATH descriptor, which opens
// nothing, and goes on only for a regular file; that very file is then opened (through
// /proc/self/fd, whatever the name leads to by then), non-blocking, never as the controlling
// terminal, and read no further than a bound. Anything else reads as nothing: "not a lock".
// /proc and /sys files report a size of 0 or 4096 whatever they hold, so the bound, not
// st_size, ends a read.
class HostFiles {
 public:
  // Files read whole are small: a lock file holds a PID, a sysfs attribute one value, comm a
  // name. Anything longer is not such a file.
  static constexpr std::size_t kSmallFileBytes = 64 * 1024;
  // Tables read a line at a time (/proc/locks, /etc/group). /proc/locks has a line of about
  // 60 bytes for each lock on the machine: 16 MiB is over 250,000 locks, far beyond a busy
  // server, and since lines are handed on as they come memory stays at one line whatever
  // the length; the bound only ends a read of a huge or sparse file in good time.
  static constexpr std::size_t kTableBytes = 16 * 1024 * 1024;

  explicit HostFiles(std::string root = "/");

  // `path` (absolute, as on the machine) under the root.
  std::string under(const std::string& path) const;

  // The whole of a small file (a lock file, a sysfs attribute); empty when it cannot be read,
  // is not a regular file (its own name a link included), or is longer than kSmallFileBytes.
  std::optional<std::string> readText(const std::string& path) const;
  // Its first line without the line end and trailing blanks, on the same terms.
  std::optional<std::string> readLine(const std::string& path) const;
  // At most the first `count` bytes of a file that may be long (/proc/PID/cmdline); empty
  // when it cannot be read or is not a regular file.
  std::optional<std::string> readStart(const std::string& path, std::size_t count) const;
  // Each line of a table, without its '\n', to `take` as it is read. A line longer than
  // kSmallFileBytes is passed on cut to that length. False when the file cannot be read or is
  // not a regular file (nothing passed on), or when it is longer than kTableBytes (what came
  // before the bound was passed on).
  bool readLines(const std::string& path, LastLink last,
                 const std::function<void(std::string_view)>& take) const;
  // The names in a directory, sorted; empty when it cannot be read. (opendir() opens with
  // O_DIRECTORY, which refuses anything but a directory before it is opened.)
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
