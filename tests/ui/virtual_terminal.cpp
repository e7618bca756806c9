/*
 * Plays the receiving terminal for output tests: feed splits the bytes into escape sequences and
 * characters, sequences change the cursor, colours and modes, and print stores characters in the
 * grid using that state. Colours, modes and the chosen character set last from one call to the
 * next, but a half-received sequence does not, so each call must hold whole sequences and whole
 * characters. Surprises are added to a list of problems and do not throw, so a test can look at
 * the grid and at the list afterwards.
 */
#include "virtual_terminal.h"

#include <charconv>

namespace paxlnk::testing {
namespace {

// Splits at semicolons: `23;1` gives 23 and 1, `;5` gives -1 and 5. An empty string still gives
// one value, -1, which is why `ESC[m` resets the colours and `ESC[H` goes to the top left corner.
std::vector<int> numbers(std::string_view parameters) {
  std::vector<int> values;
  while (true) {
    const std::size_t end = parameters.find(';');
    const std::string_view part = parameters.substr(0, end);
    int value = -1;  // absent
    if (!part.empty()) std::from_chars(part.data(), part.data() + part.size(), value);
    values.push_back(value);
    if (end == std::string_view::npos) break;
    parameters.remove_prefix(end + 1);
  }
  return values;
}

// What the DEC special graphics set shows for the bytes 0x5F to 0x7E.
constexpr std::u32string_view kLineDrawingGlyphs = U"\u00A0◆▒␉␌␍␊°±␤␋┘┐┌└┼⎺⎻─⎼⎽├┤┴┬│≤≥π≠£·";
// The table is indexed with the byte minus 0x5F, so a missing or extra glyph would shift the rest
// or allow a read past the end.
static_assert(kLineDrawingGlyphs.size() == 0x7F - 0x5F);

}  // namespace

VirtualTerminal::VirtualTerminal(int rows, int columns, TerminalEncoding encoding)
    : rows_(rows),
      columns_(columns),
      encoding_(encoding),
      cells_(static_cast<std::size_t>(rows * columns)) {}

void VirtualTerminal::feed(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    // Needs all three bytes; with the last one missing, the escape is reported in the next branch.
    if (byte == 0x1b && i + 2 < bytes.size() && bytes[i + 1] == '(') {
      designate(bytes[i + 2]);
      i += 3;
    } else if (byte == 0x1b) {
      if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
        problems_.push_back("escape without [");
        // Only the escape is skipped; the bytes after it are then read as ordinary text.
        ++i;
        continue;
      }
      // The sequence runs to its first byte from 0x40 to 0x7E. In `ESC[23;1H` that is the H at
      // offset 6, so the parameters are the 4 bytes from offset 2.
      std::size_t end = i + 2;
      while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
      if (end >= bytes.size()) {
        problems_.push_back("unfinished sequence");
        return;
      }
      sequence(bytes.substr(i + 2, end - i - 2), bytes[end]);
      i = end + 1;
    } else if (byte < 0x20 || byte == 0x7f) {
      // Line feeds and carriage returns land here too: the output has to place the cursor by
      // sequence.
      problems_.push_back("control byte " + std::to_string(byte));
      ++i;
    } else if (encoding_ == TerminalEncoding::SevenBit) {
      if (byte >= 0x80) {
        problems_.push_back("byte " + std::to_string(byte) + " on a terminal without UTF-8");
        print(U'?');
      } else if (lineDrawing_ && byte >= 0x5F) {
        print(kLineDrawingGlyphs[byte - 0x5F]);
      } else {
        print(byte);
      }
      ++i;
    } else {
      // UTF-8: one to three bytes for the glyphs of the code page.
      char32_t point = byte;
      std::size_t length = 1;
      if (byte >= 0xE0) {
        // The lead byte gives the top bits and each following byte adds six. For `│`, E2 94 82: 2,
        // then 0x94, then 0x2502.
        point = byte & 0x0F;
        length = 3;
      } else if (byte >= 0xC0) {
        point = byte & 0x1F;
        length = 2;
      } else if (byte >= 0x80) {
        problems_.push_back("stray UTF-8 continuation byte");
      }
      // The bound stops at the end of the input if a character is cut off there; the later step by
      // `length` then ends the outer loop.
      for (std::size_t k = 1; k < length && i + k < bytes.size(); ++k) {
        point = (point << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
      }
      if (lineDrawing_ && point >= 0x5F && point < 0x7F) point = kLineDrawingGlyphs[point - 0x5F];
      print(point);
      i += length;
    }
  }
}

void VirtualTerminal::designate(char set) {
  if (set == '0') {
    lineDrawing_ = true;
  } else if (set == 'B') {
    lineDrawing_ = false;
  } else {
    problems_.push_back(std::string("character set ") + set);
  }
}

void VirtualTerminal::sequence(std::string_view parameters, char final) {
  if (parameters == "?25" && (final == 'l' || final == 'h')) {
    cursorVisible_ = final == 'h';
  } else if (parameters == "?7" && (final == 'l' || final == 'h')) {
    autowrap_ = final == 'h';
  } else if (final == 'H') {
    // An explicit move cancels the pending wrap, so a row may be filled to its last column if a
    // move follows.
    wrapPending_ = false;
    const std::vector<int> at = numbers(parameters);
    // Terminal positions start at 1 and the grid at 0; a missing or zero value counts as 1. `23;1`
    // becomes row 22, column 0.
    cursorRow_ = (at.size() > 0 && at[0] > 0 ? at[0] : 1) - 1;
    cursorColumn_ = (at.size() > 1 && at[1] > 0 ? at[1] : 1) - 1;
    if (cursorRow_ >= rows_ || cursorColumn_ >= columns_) {
      // The position is kept all the same; print refuses to store anything there.
      problems_.push_back("cursor moved outside the terminal");
    }
  } else if (final == 'J' && parameters == "2") {
    // Clearing uses the current background and leaves the cursor where it is, so the colour must
    // be set before and a move to the corner sent separately.
    for (TerminalCell& cell : cells_) cell = TerminalCell{U' ', -1, background_};
    ++clears_;
  } else if (final == 'm') {
    // Codes work from left to right, so `0;33;44` first resets both colours and then sets them.
    for (int code : numbers(parameters)) {
      if (code <= 0) {
        foreground_ = background_ = -1;
      } else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97)) {
        foreground_ = code;
      } else if ((code >= 40 && code <= 47) || (code >= 100 && code <= 107)) {
        background_ = code;
      } else {
        problems_.push_back("colour code " + std::to_string(code));
      }
    }
  } else {
    problems_.push_back("sequence " + std::string(parameters) + final);
  }
}

void VirtualTerminal::print(char32_t ch) {
  // Counts characters that are refused below as well.
  ++printed_;
  if (cursorRow_ >= rows_ || cursorColumn_ >= columns_) {
    problems_.push_back("printed outside the terminal at " + std::to_string(cursorRow_) + "," +
                        std::to_string(cursorColumn_));
    return;
  }
  // With 80 columns the 80th character lands in column 79 and only sets the flag. The 81st is
  // reported here and overwrites that cell, since this grid does not wrap or scroll.
  if (wrapPending_) {
    problems_.push_back("a line wrapped at row " + std::to_string(cursorRow_));
    wrapPending_ = false;
  }
  cells_[cursorRow_ * columns_ + cursorColumn_] = TerminalCell{ch, foreground_, background_};
  if (cursorColumn_ + 1 < columns_) {
    ++cursorColumn_;
  } else if (autowrap_) {
    wrapPending_ = true;  // the next character would go to the next line, or scroll
  }
  // With autowrap off the cursor stays in the last column, as on a real terminal.
}

}  // namespace paxlnk::testing
