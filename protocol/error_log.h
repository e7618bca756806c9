#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "protocol/transfer_events.h"

namespace paxlnk {

// Errors of the run (file or device and the OS reason), one line each, reported on stderr
// at exit once the terminal is back in its normal state. The lines hold their bytes as they
// came (a received name, an environment value, an OS text): they are shown safely once, where
// they are written (shownSafely, base/hex_text.h).
using ErrorLog = std::vector<std::string>;

// Reports one line of the run's errors to the transfer's listener: what failed, then the file
// system's "NAME: reason", for instance "cannot create the received file DATA.TXT: Permission
// denied". The bytes stay as they are until the line is written.
void logError(TransferEvents& events, std::string_view what, std::string_view reason);

}  // namespace paxlnk
