/*
 * Turns a text file into the equal-length records a terminal sends, and prepares the directory for
 * what it receives. To send, the content is read whole, split into lines, measured for the
 * longest, and each line is cut or padded to one length. File-system failures come back as false
 * with a reason in `error`; no state is kept between calls.
 */
#include "sim/paxterm/terminal_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/file_system.h"

namespace paxlnk {

std::vector<Bytes> splitLines(std::string_view content) {
  std::vector<Bytes> lines;
  // An empty line between two line ends is kept, but a final LF adds none: "A\r\n\nB\n" gives "A",
  // "" and "B".
  while (!content.empty()) {
    std::size_t end = content.find('\n');
    if (end == std::string_view::npos) {
      lines.emplace_back(content);
      break;
    }
    std::string_view line = content.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    content.remove_prefix(end + 1);
  }
  return lines;
}

std::size_t longestLine(const std::vector<Bytes>& lines) {
  std::size_t longest = 0;
  for (const Bytes& line : lines) longest = std::max(longest, line.size());
  return longest;
}

Bytes makeRecord(std::string_view line, std::size_t length) {
  Bytes record(line.substr(0, length));
  record.resize(length, ' ');
  return record;
}

bool makeDirectory(const std::string& path, std::string& error) {
  // Each parent first, then the directory itself; one that is already there is fine.
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    // The search starts at index 1, so a leading slash is no parent of its own: "/a/b" makes "/a",
    // then "/a/b".
    const std::string part = path.substr(0, end);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      error = part + ": " + std::strerror(errno);
      return false;
    }
    if (end == std::string::npos) break;
  }
  // mkdir also reports EEXIST when a plain file has that name, so only this check proves a
  // directory.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    error = path + ": " + std::strerror(ENOTDIR);
    return false;
  }
  return true;
}

bool readWholeFile(const std::string& path, Bytes& content, std::string& error) {
  auto file = posixFileSystem().openForReading(path, error);
  if (!file) return false;
  content.clear();
  Bytes block;
  for (;;) {
    long n = file->read(1 << 16, block);
    if (n < 0) {
      error = file->error();
      return false;
    }
    if (n == 0) return true;
    content += block;
  }
}

}  // namespace paxlnk
