/*
 * Builds names from a directory, a time, a port, an optional number and a file name, and moves a
 * file to the first such name that is free.
 */
#include "station/stamped_name.h"

namespace paxlnk {

std::string stampedName(const std::string& directory, WallTime time, std::string_view port,
                        std::string_view name, int attempt) {
  std::string stamped = directory;
  stamped.append("/").append(compactUtcTime(time)).append("-").append(port);
  if (attempt > 1) stamped.append("-").append(std::to_string(attempt));
  stamped.append("-").append(name);
  return stamped;
}

bool moveUnderStampedName(FileSystem& files, const std::string& from, const std::string& directory,
                          WallTime time, std::string_view port, std::string_view name,
                          std::string& placed, std::string& error) {
  placed.clear();
  for (int attempt = 1; attempt <= kMostStampedNames; ++attempt) {
    const std::string candidate = stampedName(directory, time, port, name, attempt);
    bool nameTaken = false;
    if (files.renameWithoutReplacing(from, candidate, nameTaken, error)) {
      placed = candidate;
      // placed is set before the sync, so it tells a moved file from one that never moved when
      // this fails.
      return files.syncDirectoryAt(directory, error);
    }
    // Only a taken name is worth another number; any other rename failure would meet the next
    // candidate too.
    if (!nameTaken) return false;
  }
  // The 1000 tries are the plain name and 999 numbered ones, hence the minus one.
  error = from + ": " + stampedName(directory, time, port, name, 1) + " and its " +
          std::to_string(kMostStampedNames - 1) + " numbered names are all taken";
  return false;
}

}  // namespace paxlnk
