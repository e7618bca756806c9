#include "host/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/unique_fd.h"

namespace paxlnk {
namespace {

constexpr std::size_t kPieceBytes = 4096;

std::string withoutTrailingSlash(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

std::optional<std::string> realPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

// A descriptor open for reading on the regular file that `fullPath` names; none for anything
// else. The O_PATH open looks the name up without opening what it finds (no FIFO waits, no
// device's open runs); only once fstat says it is a regular file is the same file opened
// for reading, through its descriptor's /proc/self/fd entry, so that nothing put at the name
// meanwhile is opened instead.
UniqueFd openRegularFile(const std::string& fullPath, LastLink last) {
  const int lookFlags = O_PATH | O_CLOEXEC | (last == LastLink::NotFollowed ? O_NOFOLLOW : 0);
  UniqueFd looked(::open(fullPath.c_str(), lookFlags));
  if (!looked.valid()) return {};
  struct stat info {};
  if (::fstat(looked.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  const std::string same = "/proc/self/fd/" + std::to_string(looked.get());
  return UniqueFd(::open(same.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

// One read(), again when a signal interrupted it (the stop flag it set stays set for the
// caller to see): a regular file's read does not wait for anything.
ssize_t readPiece(int fd, char* into, std::size_t count) {
  for (;;) {
    const ssize_t n = ::read(fd, into, count);
    if (n >= 0 || errno != EINTR) return n;
  }
}

enum class ReadEnd { Whole, Longer, Failed };

// The file's bytes into `out` up to its end or `bound` bytes; Longer when there was more.
ReadEnd readBounded(int fd, std::size_t bound, std::string& out) {
  char piece[kPieceBytes];
  for (;;) {
    // One byte beyond the bound tells a file that is longer from one that ends there.
    const std::size_t room = bound + 1 - out.size();
    const ssize_t n = readPiece(fd, piece, std::min(sizeof piece, room));
    if (n < 0) return ReadEnd::Failed;
    if (n == 0) return ReadEnd::Whole;
    out.append(piece, static_cast<std::size_t>(n));
    if (out.size() > bound) {
      out.resize(bound);
      return ReadEnd::Longer;
    }
  }
}

}  // namespace

HostFiles::HostFiles(std::string root) : root_(withoutTrailingSlash(std::move(root))) {
  realRoot_ = root_.empty() ? std::string() : withoutTrailingSlash(realPath(root_).value_or(root_));
}

std::string HostFiles::under(const std::string& path) const {
  return root_ + path;
}

std::optional<std::string> HostFiles::readText(const std::string& path) const {
  UniqueFd fd = openRegularFile(under(path), LastLink::NotFollowed);
  if (!fd.valid()) return std::nullopt;
  std::string content;
  if (readBounded(fd.get(), kSmallFileBytes, content) != ReadEnd::Whole) return std::nullopt;
  return content;
}

std::optional<std::string> HostFiles::readLine(const std::string& path) const {
  std::optional<std::string> text = readText(path);
  if (!text) return std::nullopt;
  std::string line = text->substr(0, text->find('\n'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
    line.pop_back();
  }
  return line;
}

std::optional<std::string> HostFiles::readStart(const std::string& path, std::size_t count) const {
  UniqueFd fd = openRegularFile(under(path), LastLink::NotFollowed);
  if (!fd.valid()) return std::nullopt;
  std::string start;
  if (readBounded(fd.get(), count, start) == ReadEnd::Failed) return std::nullopt;
  return start;
}

bool HostFiles::readLines(const std::string& path, LastLink last,
                          const std::function<void(std::string_view)>& take) const {
  UniqueFd fd = openRegularFile(under(path), last);
  if (!fd.valid()) return false;
  std::string line;
  const auto keep = [&line](std::string_view part) {
    line.append(part.substr(0, std::min(part.size(), kSmallFileBytes - line.size())));
  };
  char piece[kPieceBytes];
  std::size_t total = 0;
  for (;;) {
    const std::size_t room = kTableBytes + 1 - total;
    const ssize_t n = readPiece(fd.get(), piece, std::min(sizeof piece, room));
    if (n < 0) return false;
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
    // What lies beyond the bound is not read; the line it cuts is not passed on.
    const bool beyond = total > kTableBytes;
    std::string_view rest(piece, static_cast<std::size_t>(n) - (beyond ? 1 : 0));
    for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos;) {
      keep(rest.substr(0, end));
      take(line);
      line.clear();
      rest.remove_prefix(end + 1);
    }
    if (beyond) return false;
    keep(rest);
  }
  if (!line.empty()) take(line);
  return true;
}

std::vector<std::string> HostFiles::list(const std::string& directory) const {
  std::vector<std::string> names;
  DIR* dir = ::opendir(under(directory).c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> HostFiles::resolve(const std::string& path) const {
  std::optional<std::string> resolved = realPath(under(path));
  if (!resolved) return std::nullopt;
  if (realRoot_.empty()) return resolved;
  if (resolved->rfind(realRoot_ + "/", 0) != 0) return std::nullopt;  // led out of the tree
  return resolved->substr(realRoot_.size());
}

std::optional<struct stat> HostFiles::status(const std::string& path) const {
  struct stat info {};
  if (::stat(under(path).c_str(), &info) != 0) return std::nullopt;
  return info;
}

bool HostFiles::mayReadAndWrite(const std::string& path) const {
  return ::faccessat(AT_FDCWD, under(path).c_str(), R_OK | W_OK, AT_EACCESS) == 0;
}

bool HostFiles::processAlive(int pid) {
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

}  // namespace paxlnk
