#pragma once

#include <cstdint>

namespace paxlnk {

// How a code page 437 byte shows on a terminal that is sent no UTF-8.
struct FallbackGlyph {
  char byte = ' ';
  // True: `byte` is from the DEC special graphics set, sent between ESC ( 0 and ESC ( B.
  bool lineDrawing = false;
};

// From the DEC special graphics set where that set has the glyph: every box line (the set has
// single lines only, so double lines become single ones), the shade ▒, and ◆ ° ± ≤ ≥ π £ ·.
// Every other glyph as asciiGlyph gives it.
FallbackGlyph decGraphicsGlyph(std::uint8_t code);

// A plain ASCII look-alike, one character: | - + for box lines, # for the shades and blocks,
// letters without their accents, printable ASCII as itself, a blank for byte 0.
char asciiGlyph(std::uint8_t code);

}  // namespace paxlnk
