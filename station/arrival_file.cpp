/*
 * Claims a free part-file name for an arrival and later moves the finished file into the inbox.
 * Both steps build the name from the same time, port and kept name, so the caller must pass the
 * same three to each.
 */
#include "station/arrival_file.h"

#include "station/stamped_name.h"
#include "station/station_folders.h"

namespace paxlnk {

std::unique_ptr<WritableFile> createArrivalPart(FileSystem& files, WallTime accepted,
                                                std::string_view port, std::string_view keptName,
                                                std::string& partPath, std::string& error) {
  for (int attempt = 1; attempt <= kMostStampedNames; ++attempt) {
    partPath = stampedName(folders::kInboxParts, accepted, port, keptName, attempt);
    bool nameTaken = false;
    std::unique_ptr<WritableFile> part = files.createNew(partPath, std::nullopt, nameTaken, error);
    // Only a taken name leads to another attempt; after any other failure a further name is not
    // tried, and nullptr goes back with `error` as createNew left it.
    if (part || !nameTaken) return part;
  }
  error = stampedName(folders::kInboxParts, accepted, port, keptName, 1) + " and its " +
          std::to_string(kMostStampedNames - 1) + " numbered names are all taken";
  return nullptr;
}

bool placeArrival(FileSystem& files, const std::string& partPath, WallTime accepted,
                  std::string_view port, std::string_view keptName, std::string& placed,
                  std::string& error) {
  return moveUnderStampedName(files, partPath, folders::kInbox, accepted, port, keptName, placed,
                              error);
}

}  // namespace paxlnk
