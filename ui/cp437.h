#pragma once

#include <cstdint>
#include <string_view>

namespace paxlnk {

// The Unicode glyph that the PC's text screen shows for a code page 437 byte: box drawing,
// shades, accented letters, and the graphic characters of bytes 1 to 31 and 127 (☺ ♥ ⌂ ...).
// Byte 0 shows as a blank.
char32_t cp437CodePoint(std::uint8_t code);
// The same glyph encoded as UTF-8 (one to three bytes).
std::string_view cp437Glyph(std::uint8_t code);

}  // namespace paxlnk
