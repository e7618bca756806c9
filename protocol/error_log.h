#pragma once

#include <string>
#include <string_view>

#include "protocol/link.h"

namespace paxlnk {

// Appends one line to the run's errors: what failed, then the file system's "NAME: reason",
// for instance "cannot create the received file DATA.TXT: Permission denied". The bytes stay
// as they are until the line is written.
void logError(ErrorLog& errors, std::string_view what, std::string_view reason);

}  // namespace paxlnk
