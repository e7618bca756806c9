#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "files/file_system.h"
#include "station/utc_time.h"

namespace paxlnk {

// Where an arrival's records go while they come, and how it takes its place in the inbox.
// The records go to a new part file in inbox/.part/, named as the arrival will be
// (20261225T194501Z-COM3-DATA.TXT), created as RECEIVE creates its part files: exclusively,
// never through a symbolic link, without waiting. Once its last record is in, the caller
// syncs and closes it (WritableFile::sync, close) and places it: one rename into inbox/ that
// never replaces anything, then the inbox is synced. Until then no file of the inbox changes;
// a transfer that fails leaves its records in its part file.

// `accepted` is when the sizing packet was accepted; `keptName` a name keepAnnouncedName
// kept. nullptr with the reason when no part file can be created; `partPath` is its path.
std::unique_ptr<WritableFile> createArrivalPart(FileSystem& files, WallTime accepted,
                                                std::string_view port, std::string_view keptName,
                                                std::string& partPath, std::string& error);

// Moves the finished part file into inbox/ under the arrival's name, or the first numbered
// one that is free (moveUnderStampedName). True with its path in `placed`.
bool placeArrival(FileSystem& files, const std::string& partPath, WallTime accepted,
                  std::string_view port, std::string_view keptName, std::string& placed,
                  std::string& error);

}  // namespace paxlnk
