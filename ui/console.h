#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace paxlnk {

// Colour attribute: background * 16 + foreground, PC text-mode numbering
// (black 0, blue 1, green 2, cyan 3, red 4, magenta 5, brown 6, light grey 7; +8 bright).
using Attribute = std::uint8_t;
constexpr Attribute makeAttribute(int foreground, int background) {
  return static_cast<Attribute>(((background & 15) << 4) | (foreground & 15));
}

struct Cell {
  std::uint8_t ch = ' ';  // code page 437; 0 shows as an empty cell
  Attribute attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// The characters and colours of a rectangle, as taken by Console::save.
struct SavedRect {
  int top = 0, left = 0, bottom = -1, right = -1;
  std::vector<Cell> cells;
};

// Receives the finished state of the screen model; the terminal renderer is one.
class ScreenPresenter {
 public:
  virtual ~ScreenPresenter() = default;
  virtual void present(const class Console& console) = 0;
};

// The text console: rows by columns of cells (25 by 80 unless made or resized otherwise; the
// transfer screen is always 25 by 80, the station's dashboard follows the terminal), one
// current colour, an output position and a cursor. Writes follow the console's rule: bytes go
// into consecutive cells of one row from the output position to the right, in the current
// colour; no control byte is interpreted, the write is cut at the last column, nothing is
// written when the position is off the screen, and the position is left after the last byte.
// Fractional positions are truncated.
class Console {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;
  // ┌─┐│┘─└│ in code page 437.
  static constexpr std::string_view kSingleFrame = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3";

  Console() : Console(kRows, kColumns) {}
  // At least one row and one column.
  Console(int rows, int columns);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // Another size: every cell blank in the default colour, as a new console's (the position,
  // the cursor and the colour stay). Nothing changes when the size is the same.
  void resize(int rows, int columns);

  Attribute colour() const { return colour_; }
  void setColour(Attribute attr) { colour_ = attr; }

  void setPosition(double row, double column);
  int row() const { return row_; }
  int column() const { return column_; }
  void write(std::string_view bytes);
  void writeAt(double row, double column, std::string_view bytes);
  // Moves to the start of the next line, then writes the text there.
  void writeLine(std::string_view text);

  // Frame bytes in order: top-left, top, top-right, right, bottom-right, bottom,
  // bottom-left, left, and optionally the interior fill as a ninth byte.
  void box(int top, int left, int bottom, int right, std::string_view frame = kSingleFrame);

  SavedRect save(int top, int left, int bottom, int right) const;
  void restore(const SavedRect& saved);

  // Every cell blank in the current colour; output position and cursor at (0, 0).
  void clear();

  void hideCursor() { setCursorVisible(false); }
  void showCursor() { setCursorVisible(true); }
  void placeCursor(int row, int column);
  bool cursorVisible() const { return cursorVisible_; }
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }

  const Cell& cell(int row, int column) const { return cells_[index(row, column)]; }
  // The bytes of one row, every column, for tests and the plain-text dump.
  std::string rowBytes(int row) const;

  // Hands the screen to the presenter, if one is attached. Called before the program waits.
  void present();
  void setPresenter(ScreenPresenter* presenter) { presenter_ = presenter; }
  // Bumped on every change of a cell or the cursor, so a presenter can skip idle frames.
  std::uint64_t version() const { return version_; }

 private:
  std::size_t index(int row, int column) const {
    return static_cast<std::size_t>(row * columns_ + column);
  }
  bool onScreen(int row, int column) const {
    return row >= 0 && row < rows_ && column >= 0 && column < columns_;
  }
  void put(int row, int column, std::uint8_t ch);
  void setCursorVisible(bool visible);

  int rows_, columns_;
  std::vector<Cell> cells_;
  Attribute colour_ = 0x07;
  int row_ = 0, column_ = 0;
  bool cursorVisible_ = true;
  int cursorRow_ = 0, cursorColumn_ = 0;
  ScreenPresenter* presenter_ = nullptr;
  std::uint64_t version_ = 0;
};

}  // namespace paxlnk
