#pragma once

#include <string_view>

#include "protocol/link.h"

namespace paxlnk {

// Appends one line to the run's errors: what failed, then the file system's "NAME: reason",
// for instance "cannot create the received file DATA.TXT: Permission denied". Control bytes
// (a name comes from the terminal and may hold any byte) are shown as \xNN, so the report
// cannot upset the terminal it is printed on.
void logError(ErrorLog& errors, std::string_view what, std::string_view reason);

}  // namespace paxlnk
