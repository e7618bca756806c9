#include "station/hook_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "station/hook_runner.h"

namespace paxlnk {
namespace {

// Why the file cannot be run; empty when it can.
std::string fileProblem(const std::string& path) {
  struct stat node {};
  if (::stat(path.c_str(), &node) != 0) return std::strerror(errno);
  if (!S_ISREG(node.st_mode)) {
    return S_ISDIR(node.st_mode) ? "a directory, not a program" : "not a regular file";
  }
  if (::access(path.c_str(), X_OK) != 0) {
    return std::string("not executable: ") + std::strerror(errno);
  }
  return {};
}

}  // namespace

std::string hookProgramProblem(const std::string& program, const char* searchPath) {
  const std::string named = std::string(kStationHookVariable) + "=" + program;
  if (program.find('/') != std::string::npos) {
    const std::string problem = fileProblem(program);
    return problem.empty() ? problem : named + ": " + problem;
  }
  std::istringstream directories(searchPath != nullptr ? searchPath : "/bin:/usr/bin");
  for (std::string directory; std::getline(directories, directory, ':');) {
    // An empty entry is the current directory, as posix_spawnp takes it.
    const std::string candidate =
        (directory.empty() ? std::string(".") : directory) + "/" + program;
    if (fileProblem(candidate).empty()) return {};
  }
  return named + ": no program of that name on PATH (name it with its full path)";
}

}  // namespace paxlnk
