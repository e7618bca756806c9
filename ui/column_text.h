#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Texts from outside the program (a terminal's file name, a device's path, an OS reason) as
// they go into a column of the screen model, escaped first (shownSafely, base/hex_text.h).
namespace paxlnk {

// Where a text too long for its column loses its bytes; a `~` marks the cut.
enum class Cut {
  AtEnd,     // "no answer after ten attem~": the start says what the text is about
  InMiddle,  // "cradles-w~ample.com:4001", "VERYLONG~NAME.TXT": the start and the end both
             // tell one device or file from another (the host and its port, the extension)
};

// `text` unchanged when it has at most `width` bytes, else cut to exactly `width` bytes as
// `cut` says (in the middle, the end keeps the odd byte).
std::string cutToWidth(std::string_view text, std::size_t width, Cut cut);

}  // namespace paxlnk
