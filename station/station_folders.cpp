/*
 * Creates the station's folders in list order, each parent before the folders inside it, and stops
 * at the first failure.
 */
#include "station/station_folders.h"

namespace paxlnk {

bool makeStationFolders(FileSystem& files, std::string& error) {
  for (const std::string* folder : {&folders::kInbox, &folders::kInboxParts, &folders::kOutbox,
                                    &folders::kSent, &folders::kFailed}) {
    if (!files.makeDirectory(*folder, error)) return false;
  }
  return true;
}

}  // namespace paxlnk
