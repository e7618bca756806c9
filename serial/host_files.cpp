/*
 * Looks at files, directories and processes of the machine, with every path argument placed under
 * a root prefix. The constructor settles two forms of that root: root_ is put before each path,
 * and realRoot_ is what resolve() compares with and cuts off again. A lookup that fails gives an
 * empty result, not an exception of its own.
 */
#include "serial/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace paxlnk {
namespace {

std::string withoutTrailingSlash(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

std::optional<std::string> realPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

}  // namespace

HostFiles::HostFiles(std::string root) : root_(withoutTrailingSlash(std::move(root))) {
  // For "/" both roots are empty, so paths stay as given and resolve() has no prefix to check. A
  // root that cannot be resolved is kept as given.
  realRoot_ = root_.empty() ? std::string() : withoutTrailingSlash(realPath(root_).value_or(root_));
}

std::string HostFiles::under(const std::string& path) const {
  return root_ + path;
}

std::optional<std::string> HostFiles::readText(const std::string& path) const {
  std::ifstream in(under(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  // An empty file sets the fail bit of `content` only, which is not tested, so it yields an empty
  // string and not nullopt.
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return content.str();
}

std::optional<std::string> HostFiles::readLine(const std::string& path) const {
  std::optional<std::string> text = readText(path);
  if (!text) return std::nullopt;
  // Without a newline find() gives npos, and substr() then takes the whole text.
  std::string line = text->substr(0, text->find('\n'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
    line.pop_back();
  }
  return line;
}

std::vector<std::string> HostFiles::list(const std::string& directory) const {
  std::vector<std::string> names;
  DIR* dir = ::opendir(under(directory).c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    // Copied at once, since the next readdir() may overwrite the entry.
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
  // The added slash keeps a root "/tmp/a" from accepting "/tmp/ab/dev".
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
  // Signal 0 only tests for existence, and EPERM means the process is there but belongs to another
  // user. Zero and negative values would address process groups, hence the check first.
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

}  // namespace paxlnk
