#pragma once

#include <chrono>
#include <string_view>
#include <vector>

#include "files/file_system.h"
#include "station/utc_time.h"

namespace paxlnk {

// A file is taken from the outbox only once nothing has changed it for this long.
inline constexpr std::chrono::seconds kOutboxSettleTime{3};

// Whether a file has stopped changing, from its two times. Every write renews both. A rename
// (or a link) renews only the change time, so a file put into the outbox by a rename has the
// old modification time of its writing and is taken at once, while one still being written
// has both times recent and is not. A file whose modification time a copy set recent or in
// the future (a clock elsewhere) goes once its change time, which only the kernel sets, is
// old enough: nothing at all has happened to it for kOutboxSettleTime.
bool hasSettled(const DirectoryEntry& entry, WallTime now);

// A part file, as RECEIVE and many writers leave one beside the file they write: NAME.part,
// NAME.part.1, NAME.part.2, ...
bool isPartFileName(std::string_view name);

// Whether an entry of an outbox folder is a file to send at `now`: a regular file (no link,
// no directory), not hidden, not a NAME.format companion, not a part file, settled.
bool waitsToBeSent(const DirectoryEntry& entry, WallTime now);

// Oldest first: by modification time, then by name.
void orderOldestFirst(std::vector<DirectoryEntry>& entries);

}  // namespace paxlnk
