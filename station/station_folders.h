#pragma once

#include <string>

#include "files/file_system.h"

namespace paxlnk {

// Where a station keeps its files, relative to the directory it runs in.
namespace folders {
inline const std::string kInbox = "inbox";             // every arrival, under a name of its own
inline const std::string kInboxParts = "inbox/.part";  // arrivals still coming in
inline const std::string kOutbox = "outbox";           // files waiting for a terminal that calls
inline const std::string kSent = "outbox/sent";
inline const std::string kFailed = "outbox/failed";
inline const std::string kSending = "outbox/.sending";  // one folder per port: claimed files
inline const std::string kLogFile = "station.jsonl";
}  // namespace folders

// Makes the inbox and the outbox with the folders inside them, those missing. False, with
// the reason, at the first one that cannot be made (or that is something else).
bool makeStationFolders(FileSystem& files, std::string& error);

}  // namespace paxlnk
