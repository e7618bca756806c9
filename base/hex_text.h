#pragma once

#include <string>
#include <string_view>

namespace paxlnk {

// The byte's two hex digits, upper case ("0A", "FF"), appended to `out`.
void appendHexDigits(std::string& out, unsigned char byte);

// `bytes` as they may be shown on a terminal: every byte outside printable ASCII (0x20 to
// 0x7E: control bytes, DEL, C1 controls and their UTF-8 forms, any other byte above 0x7E) as
// \xNN. A text escaped that way already passes unchanged, and no byte that a terminal would
// take as part of a sequence is left. The one form stderr, the logs and the screen's columns
// show outside text in (a received name, an environment value, an OS text, a device's path).
std::string shownSafely(std::string_view bytes);

}  // namespace paxlnk
