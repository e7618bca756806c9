/*
 * Keeps a grid of character cells in one row-major vector, draws text and frames into it, and
 * counts changes so that an unchanged screen can be recognised. Text starts at the position left
 * by setPosition or the previous write, while box addresses cells directly. Both end in put, which
 * drops what is off the screen and does not count a cell that already has the wanted character and
 * colour. restore follows the same two rules on its own, and present hands the grid to the
 * attached presenter.
 */
#include "ui/console.h"

#include <algorithm>
#include <cmath>

namespace paxlnk {
namespace {

// A position truncated toward zero. Values far beyond the screen (and NaN) become a position
// that is off the screen; they never reach an integer conversion that could overflow.
int truncatedPosition(double value) {
  constexpr double kFarAway = 1'000'000.0;
  // Tested first because std::clamp lets NaN through, and converting NaN to int is undefined.
  // Truncation goes toward zero, so -0.5 becomes 0 and is on the screen, while -1.0 is off it.
  if (std::isnan(value)) return -1;
  return static_cast<int>(std::trunc(std::clamp(value, -kFarAway, kFarAway)));
}

}  // namespace

Console::Console(int rows, int columns)
    : rows_(std::max(rows, 1)),
      columns_(std::max(columns, 1)),
      cells_(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_)) {}

void Console::resize(int rows, int columns) {
  rows = std::max(rows, 1);
  columns = std::max(columns, 1);
  if (rows == rows_ && columns == columns_) return;
  rows_ = rows;
  columns_ = columns;
  // The old cells are replaced, not kept: with another width, row * columns_ + column would find
  // them in different places.
  cells_.assign(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_), Cell{});
  ++version_;
}

void Console::setPosition(double row, double column) {
  row_ = truncatedPosition(row);
  column_ = truncatedPosition(column);
}

void Console::put(int row, int column, std::uint8_t ch) {
  if (!onScreen(row, column)) return;
  Cell& target = cells_[index(row, column)];
  const Cell wanted{ch, colour_};
  // The colour is compared too, so the same letter in another colour counts as a change.
  if (target == wanted) return;
  target = wanted;
  ++version_;
}

void Console::write(std::string_view bytes) {
  // The start decides for the whole write: from column -1 nothing appears, although the second
  // byte would fall on column 0. From column 78 of 80, five bytes have room for two, and the
  // position still ends at 83.
  if (onScreen(row_, column_)) {
    const std::size_t room = static_cast<std::size_t>(columns_ - column_);
    const std::size_t count = std::min(bytes.size(), room);
    for (std::size_t i = 0; i < count; ++i) {
      put(row_, column_ + static_cast<int>(i), static_cast<std::uint8_t>(bytes[i]));
    }
  }
  // The position moves past every byte, written or cut; it stays within int range.
  const std::size_t advance = std::min<std::size_t>(bytes.size(), 1'000'000);
  column_ = truncatedPosition(static_cast<double>(column_) + static_cast<double>(advance));
}

void Console::writeAt(double row, double column, std::string_view bytes) {
  setPosition(row, column);
  write(bytes);
}

void Console::writeLine(std::string_view text) {
  setPosition(row_ + 1, 0);
  write(text);
}

void Console::box(int top, int left, int bottom, int right, std::string_view frame) {
  if (bottom < top || right < left) return;
  // A frame shorter than eight bytes takes the missing ones from kSingleFrame, so an empty frame
  // draws the single-line box.
  auto frameByte = [&](std::size_t i) {
    return static_cast<std::uint8_t>(i < frame.size() ? frame[i] : kSingleFrame[i]);
  };
  const std::uint8_t topLeft = frameByte(0), topLine = frameByte(1), topRight = frameByte(2);
  const std::uint8_t rightSide = frameByte(3), bottomRight = frameByte(4);
  const std::uint8_t bottomLine = frameByte(5), bottomLeft = frameByte(6);
  const std::uint8_t leftSide = frameByte(7);

  for (int column = left + 1; column < right; ++column) {
    put(top, column, topLine);
    put(bottom, column, bottomLine);
  }
  for (int row = top + 1; row < bottom; ++row) {
    put(row, left, leftSide);
    put(row, right, rightSide);
  }
  // The corners come after the sides, and the bottom ones last, so a box one row high and several
  // columns wide ends with the bottom corners showing.
  put(top, left, topLeft);
  put(top, right, topRight);
  put(bottom, right, bottomRight);
  put(bottom, left, bottomLeft);

  if (frame.size() > 8) {
    const auto fill = static_cast<std::uint8_t>(frame[8]);
    for (int row = top + 1; row < bottom; ++row) {
      for (int column = left + 1; column < right; ++column) put(row, column, fill);
    }
  }
}

SavedRect Console::save(int top, int left, int bottom, int right) const {
  SavedRect saved;
  // Clipping makes the stored bounds match the stored cells: rows -2 to 3 are kept as 0 to 3. A
  // rectangle wholly off the screen ends up with bottom less than top or right less than left and
  // no cells, and restore ignores it.
  saved.top = std::max(top, 0);
  saved.left = std::max(left, 0);
  saved.bottom = std::min(bottom, rows_ - 1);
  saved.right = std::min(right, columns_ - 1);
  for (int row = saved.top; row <= saved.bottom; ++row) {
    for (int column = saved.left; column <= saved.right; ++column) {
      saved.cells.push_back(cell(row, column));
    }
  }
  return saved;
}

void Console::restore(const SavedRect& saved) {
  const int width = saved.right - saved.left + 1;
  if (saved.bottom < saved.top || width <= 0) return;
  std::size_t next = 0;
  for (int row = saved.top; row <= saved.bottom; ++row) {
    for (int column = saved.left; column <= saved.right; ++column, ++next) {
      // next advances with the loop even for a skipped cell, so if the console has shrunk since
      // the save, the cells still on the screen get their own contents back.
      if (next >= saved.cells.size() || !onScreen(row, column)) continue;
      Cell& target = cells_[index(row, column)];
      if (target == saved.cells[next]) continue;
      target = saved.cells[next];
      ++version_;
    }
  }
}

void Console::clear() {
  std::fill(cells_.begin(), cells_.end(), Cell{' ', colour_});
  row_ = column_ = 0;
  cursorRow_ = cursorColumn_ = 0;
  // Counted even when the screen was already blank, unlike a put that changes nothing.
  ++version_;
}

void Console::setCursorVisible(bool visible) {
  if (cursorVisible_ == visible) return;
  cursorVisible_ = visible;
  ++version_;
}

void Console::placeCursor(int row, int column) {
  // The coordinates are stored as given, without clipping to the grid, so a presenter can meet a
  // cursor that is off the screen.
  if (cursorRow_ == row && cursorColumn_ == column) return;
  cursorRow_ = row;
  cursorColumn_ = column;
  ++version_;
}

std::string Console::rowBytes(int row) const {
  std::string bytes(static_cast<std::size_t>(columns_), ' ');
  for (int column = 0; column < columns_; ++column) {
    bytes[static_cast<std::size_t>(column)] = static_cast<char>(cell(row, column).ch);
  }
  return bytes;
}

void Console::present() {
  // The pointer is not owned here: the presenter must outlive these calls or be detached first
  // with setPresenter(nullptr).
  if (presenter_ != nullptr) presenter_->present(*this);
}

}  // namespace paxlnk
