#pragma once

// A small ANSI terminal for the renderer's tests: it applies the sequences the renderer
// sends (cursor position, colours, clear, cursor visibility, autowrap, the choice of ASCII or
// the DEC special graphics set with ESC ( B and ESC ( 0) to a grid of cells, and records
// anything it does not expect: an unknown sequence, a raw control byte, a character printed
// outside the grid, a line that would wrap, and on a terminal set up without UTF-8 any byte
// above 0x7F.

#include <string>
#include <string_view>
#include <vector>

namespace paxlnk::testing {

struct TerminalCell {
  char32_t ch = U' ';
  int foreground = -1;  // ANSI colour code (30-37, 90-97); -1 for the terminal's default
  int background = -1;  // 40-47, 100-107; -1 for the default
  bool operator==(const TerminalCell&) const = default;
};

enum class TerminalEncoding { Utf8, SevenBit };

class VirtualTerminal {
 public:
  VirtualTerminal(int rows, int columns, TerminalEncoding encoding = TerminalEncoding::Utf8);

  void feed(std::string_view bytes);

  const TerminalCell& cell(int row, int column) const { return cells_[row * columns_ + column]; }
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  bool cursorVisible() const { return cursorVisible_; }
  bool autowrap() const { return autowrap_; }
  // True while bytes print from the DEC special graphics set (after ESC ( 0).
  bool lineDrawing() const { return lineDrawing_; }
  // The colours the next character would get.
  int foreground() const { return foreground_; }
  int background() const { return background_; }
  int clears() const { return clears_; }
  int printed() const { return printed_; }  // characters printed so far
  // Everything unexpected, one line each; empty when all was understood.
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  void sequence(std::string_view parameters, char final);
  void designate(char set);
  void print(char32_t ch);

  int rows_, columns_;
  TerminalEncoding encoding_;
  std::vector<TerminalCell> cells_;
  int cursorRow_ = 0, cursorColumn_ = 0;
  int foreground_ = -1, background_ = -1;
  bool cursorVisible_ = true;
  bool autowrap_ = true;
  bool lineDrawing_ = false;
  bool wrapPending_ = false;
  int clears_ = 0;
  int printed_ = 0;
  std::vector<std::string> problems_;
};

}  // namespace paxlnk::testing
