#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Texts from outside the program (a terminal's file name, a device's path, an OS reason) as
// they go into a column of the screen model.
namespace paxlnk {

// Every byte outside printable ASCII (0x20 to 0x7E) as \xNN with upper-case hex, the form the
// logs and stderr use: a text escaped that way already passes unchanged, and no control byte
// (nor any byte that a terminal would take as part of a sequence) reaches the cells.
std::string printableText(std::string_view bytes);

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
