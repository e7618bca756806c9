#pragma once

#include <string>
#include <string_view>

#include "files/file_system.h"
#include "station/utc_time.h"

namespace paxlnk {

// A station keeps every file it receives or is done sending under the UTC time, the port and
// the file's name: "inbox/20261225T194501Z-COM3-DATA.TXT". When that is taken, the second of
// the name is "...-COM3-2-DATA.TXT", then -3 and on: the number goes after the port word, so
// that the name itself stays as the terminal knows it, at the end.
inline constexpr int kMostStampedNames = 1000;  // the plain name, then -2 to -1000

// The `attempt`-th name (1 is the plain one) in `directory`.
std::string stampedName(const std::string& directory, WallTime time, std::string_view port,
                        std::string_view name, int attempt);

// Moves `from` into `directory` under the first of its stamped names that is free, never
// replacing anything, not even a file that takes the name between two tries (another port
// finishing the same second with the same name): each try is one rename that fails when the
// name exists. Then syncs `directory`, so that the file is there after a crash. True with
// the new path in `placed`; false with the reason in `error`, `from` left where it was
// unless only the directory sync failed (`placed` is set then).
bool moveUnderStampedName(FileSystem& files, const std::string& from, const std::string& directory,
                          WallTime time, std::string_view port, std::string_view name,
                          std::string& placed, std::string& error);

}  // namespace paxlnk
