#pragma once

#include <string>
#include <string_view>

#include "protocol/link.h"

namespace paxlnk {

// Where the bytes of a text come from, for the way it is shown on stderr.
enum class TextFrom {
  ThisComputer,  // the command line, the OS: control bytes are shown as \xNN
  Terminal,      // a received name, any byte: all but printable ASCII is shown as \xNN
};

// `bytes` as they may be shown on a terminal: control bytes (and, for text from the terminal,
// every byte outside printable ASCII, C1 controls and their UTF-8 forms included) as \xNN.
std::string shownSafely(std::string_view bytes, TextFrom from);

// Appends one line to the run's errors: what failed, then the file system's "NAME: reason",
// for instance "cannot create the received file DATA.TXT: Permission denied", shown safely.
void logError(ErrorLog& errors, std::string_view what, std::string_view reason,
              TextFrom from = TextFrom::ThisComputer);

}  // namespace paxlnk
