#pragma once

#include <string>
#include <string_view>

#include "protocol/link.h"

namespace paxlnk {

// `bytes` as they may be shown on a terminal: every byte outside printable ASCII (0x20 to
// 0x7E: control bytes, DEL, C1 controls and their UTF-8 forms, any other byte above 0x7E) as
// \xNN. Applied once, to every line where it is written to stderr, whatever its source: a
// received name, an environment value, an OS text.
std::string shownSafely(std::string_view bytes);

// Appends one line to the run's errors: what failed, then the file system's "NAME: reason",
// for instance "cannot create the received file DATA.TXT: Permission denied". The bytes stay
// as they are until the line is written.
void logError(ErrorLog& errors, std::string_view what, std::string_view reason);

}  // namespace paxlnk
