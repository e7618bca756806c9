// The console's write rule, boxes, save and restore, and what bumps its version.
#include "ui/console.h"

#include <gtest/gtest.h>

#include <string>

namespace paxlnk {
namespace {

// Differs from the 0x07 that untouched cells carry, so a cell written without the current colour
// fails the check.
constexpr Attribute kColour = 0x5C;

struct WriteCase {
  const char* name;
  // Positions are doubles here so that the cases can pass fractions and values far beyond an int,
  // such as 1e300.
  double row, column;
  std::string text;
  int expectedRow;    // the row that receives bytes (unused when expectedCount is 0)
  int expectedStart;  // first column written
  int expectedCount;  // bytes that land on the screen
};

class ConsoleWriteTest : public ::testing::TestWithParam<WriteCase> {};

// Scans the whole screen rather than the target row, so a byte that wraps to the next row or lands
// beside the run is caught too. With expectedCount 0 no offset can be inside the run, and each
// cell must still equal Cell{}.
TEST_P(ConsoleWriteTest, BytesLandInOneRowFromThePositionCutAtColumn79) {
  const WriteCase& c = GetParam();
  Console console;
  console.setColour(kColour);
  console.writeAt(c.row, c.column, c.text);

  for (int row = 0; row < Console::kRows; ++row) {
    for (int column = 0; column < Console::kColumns; ++column) {
      const Cell& cell = console.cell(row, column);
      const int offset = column - c.expectedStart;
      if (row == c.expectedRow && offset >= 0 && offset < c.expectedCount) {
        EXPECT_EQ(cell.ch, static_cast<std::uint8_t>(c.text[offset])) << row << "," << column;
        EXPECT_EQ(cell.attr, kColour) << row << "," << column;
      } else {
        EXPECT_EQ(cell, Cell{}) << row << "," << column;
      }
    }
  }
}

// In cutAtColumn79 the columns 77, 78 and 79 take "abc" and "def" is lost, not wrapped. Truncation
// goes towards zero, so -0.9 counts as column 0, while -2 drops the whole text instead of showing
// its tail from column 0. The control bytes need the explicit length 6, because the NUL among them
// would otherwise end the string.
INSTANTIATE_TEST_SUITE_P(
    Writes, ConsoleWriteTest,
    ::testing::Values(WriteCase{"inside", 3, 5, "abc", 3, 5, 3},
                      WriteCase{"cutAtColumn79", 0, 77, "abcdef", 0, 77, 3},
                      WriteCase{"lastCell", 24, 79, "xy", 24, 79, 1},
                      WriteCase{"fractionsTruncated", 2.9, 4.7, "ab", 2, 4, 2},
                      WriteCase{"smallNegativeFractionIsZero", -0.5, -0.9, "ab", 0, 0, 2},
                      WriteCase{"controlBytesAreCells", 1, 0, std::string("\r\n\t\x1b\0\x7f", 6), 1,
                                0, 6},
                      WriteCase{"rowBelowScreen", 25, 0, "abc", 0, 0, 0},
                      WriteCase{"rowAboveScreen", -1, 0, "abc", 0, 0, 0},
                      WriteCase{"columnRightOfScreen", 5, 80, "abc", 0, 0, 0},
                      WriteCase{"columnLeftOfScreenWritesNothing", 5, -2, "abcdef", 0, 0, 0},
                      WriteCase{"hugePosition", 1e300, -1e300, "abc", 0, 0, 0}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The position counts the bytes that were cut as well: 70 + 16 gives column 86, though only ten
// bytes fit. That is why the following write shows nothing until writeAt sets a new position.
TEST(ConsoleTest, PositionMovesPastEveryByteWrittenOrCut) {
  Console console;
  console.writeAt(4, 70, "0123456789ABCDEF");
  EXPECT_EQ(console.row(), 4);
  EXPECT_EQ(console.column(), 86);
  console.write("more");  // off the screen now: nothing
  EXPECT_EQ(console.rowBytes(4).substr(70), "0123456789");
  console.writeAt(4, 1, "ab");
  console.write("cd");  // continues where the last write ended
  EXPECT_EQ(console.rowBytes(4).substr(0, 6), " abcd ");
}

TEST(ConsoleTest, WriteLineStartsTheNextLine) {
  Console console;
  console.writeAt(0, 30, "x");
  // The move to the next row comes before the text, not after it: the empty line goes from row 0
  // to row 1, "Usage:" to row 2, and the position stays behind its six bytes at column 6.
  console.writeLine("");
  console.writeLine("Usage:");
  EXPECT_EQ(console.rowBytes(2).substr(0, 7), "Usage: ");
  EXPECT_EQ(console.row(), 2);
  EXPECT_EQ(console.column(), 6);
}

TEST(ConsoleTest, BoxOfEightBytesLeavesTheInteriorAndNineBytesFillIt) {
  Console console;
  console.writeAt(3, 3, "keep");
  console.setColour(0x1A);
  // The corners are given as top, left, bottom, right, all inclusive. The eight frame bytes run
  // clockwise from the top left corner, corners and edges in turn: 1 corner, 2 top edge, 3 corner,
  // 4 right edge, 5 corner, 6 bottom edge, 7 corner, 8 left edge.
  console.box(2, 1, 5, 8, "12345678");
  EXPECT_EQ(console.rowBytes(2).substr(0, 10), " 12222223 ");
  EXPECT_EQ(console.rowBytes(3).substr(0, 10), " 8 keep 4 ");
  EXPECT_EQ(console.rowBytes(4).substr(0, 10), " 8      4 ");
  EXPECT_EQ(console.rowBytes(5).substr(0, 10), " 76666665 ");
  EXPECT_EQ(console.cell(2, 1).attr, 0x1A);
  EXPECT_EQ(console.cell(3, 3).attr, 0x07);  // the interior was not touched

  console.setColour(0x2F);
  // The ninth byte is the fill: it replaces "keep" and the blanks within the frame, and takes the
  // current colour with it.
  console.box(2, 1, 5, 8, "ABCDEFGH.");
  EXPECT_EQ(console.rowBytes(3).substr(0, 10), " H......D ");
  EXPECT_EQ(console.rowBytes(4).substr(0, 10), " H......D ");
  EXPECT_EQ(console.cell(3, 3).attr, 0x2F);
  EXPECT_EQ(console.cell(1, 1), Cell{});  // nothing outside the rectangle
  EXPECT_EQ(console.cell(3, 9), Cell{});
}

TEST(ConsoleTest, DefaultBoxIsTheSingleLineFrame) {
  Console console;
  // Corners 0,0 and 2,2 make three by three cells, so each edge is one character long and the
  // middle cell keeps its blank.
  console.box(0, 0, 2, 2);
  EXPECT_EQ(console.rowBytes(0).substr(0, 3), "\xDA\xC4\xBF");
  EXPECT_EQ(console.rowBytes(1).substr(0, 3), "\xB3 \xB3");
  EXPECT_EQ(console.rowBytes(2).substr(0, 3), "\xC0\xC4\xD9");
}

TEST(ConsoleTest, RestorePutsBackCharactersAndColoursOfTheSavedRectangleOnly) {
  Console console;
  console.setColour(0x1E);
  console.writeAt(10, 10, "original text here");
  const Console before = console;
  // The text covers columns 10 to 27 and the saved columns are 12 to 20, so the rectangle's edges
  // cut through it: a restore that is too wide would bring back letters where '#' must stay.
  const SavedRect saved = console.save(9, 12, 11, 20);

  console.setColour(0x4E);
  // Nine equal bytes fill the box completely, so each cell of the saved rectangle is overwritten
  // before the restore.
  console.box(8, 5, 12, 40, "#########");
  console.restore(saved);

  for (int row = 0; row < Console::kRows; ++row) {
    for (int column = 0; column < Console::kColumns; ++column) {
      const bool inside = row >= 9 && row <= 11 && column >= 12 && column <= 20;
      if (inside) {
        EXPECT_EQ(console.cell(row, column), before.cell(row, column)) << row << "," << column;
      } else if (row >= 8 && row <= 12 && column >= 5 && column <= 40) {
        EXPECT_EQ(console.cell(row, column).ch, '#') << row << "," << column;
      }
    }
  }
}

TEST(ConsoleTest, SaveOfARectanglePartlyOffTheScreenKeepsTheVisiblePart) {
  Console console;
  console.writeAt(24, 75, "edge!");
  // Only rows 23 and 24 and columns 74 to 79 of this rectangle exist. Clearing afterwards makes
  // sure that the text found at the end came from the saved copy.
  const SavedRect saved = console.save(23, 74, 26, 85);
  console.clear();
  console.restore(saved);
  EXPECT_EQ(console.rowBytes(24).substr(75), "edge!");
}

TEST(ConsoleTest, ClearFillsWithBlanksInTheCurrentColourAndHomesPositionAndCursor) {
  Console console;
  console.writeAt(5, 5, "text");
  // The cursor is set apart from the write position, which stands at row 5, column 9 by now, so
  // the checks below show that both go home.
  console.placeCursor(22, 3);
  console.setColour(0x17);
  console.clear();
  for (int row = 0; row < Console::kRows; ++row) {
    for (int column = 0; column < Console::kColumns; ++column) {
      // ASSERT ends the test at the first wrong cell, instead of reporting a failure for each one
      // on the screen.
      ASSERT_EQ(console.cell(row, column), (Cell{' ', 0x17})) << row << "," << column;
    }
  }
  EXPECT_EQ(console.row(), 0);
  EXPECT_EQ(console.column(), 0);
  EXPECT_EQ(console.cursorRow(), 0);
  EXPECT_EQ(console.cursorColumn(), 0);
  EXPECT_EQ(console.colour(), 0x17);
}

// Keeps the version it saw during the call, so that a test can tell whether it was handed the
// console's latest state.
class CountingPresenter : public ScreenPresenter {
 public:
  void present(const Console& console) override {
    ++calls;
    lastVersion = console.version();
  }
  int calls = 0;
  std::uint64_t lastVersion = 0;
};

TEST(ConsoleTest, VersionMovesWithEveryVisibleChangeOnly) {
  Console console;
  auto version = console.version();
  // Takes the current version as the new baseline on each call, so a check covers just the steps
  // since the one before. Leave out a check and its change is counted with the next step.
  auto changed = [&] {
    const bool moved = console.version() != version;
    version = console.version();
    return moved;
  };
  console.writeAt(1, 1, "a");
  EXPECT_TRUE(changed());
  console.writeAt(1, 1, "a");  // the same cell again
  EXPECT_FALSE(changed());
  console.setColour(0x1E);  // the colour alone shows nothing
  console.setPosition(3, 3);
  EXPECT_FALSE(changed());
  console.writeAt(1, 1, "a");  // same byte, other colour
  EXPECT_TRUE(changed());
  console.hideCursor();
  EXPECT_TRUE(changed());
  console.hideCursor();
  EXPECT_FALSE(changed());
  // The cursor is still hidden at this point, yet moving it counts as a change.
  console.placeCursor(22, 0);
  EXPECT_TRUE(changed());
  console.showCursor();
  EXPECT_TRUE(changed());
  console.writeAt(30, 0, "off screen");
  EXPECT_FALSE(changed());
}

TEST(ConsoleTest, PresentHandsTheScreenToTheAttachedPresenter) {
  Console console;
  console.present();  // none attached: nothing happens
  CountingPresenter presenter;
  console.setPresenter(&presenter);
  console.writeAt(0, 0, "x");
  console.present();
  // Exactly one call: neither attaching the presenter nor writing to the console presents by
  // itself.
  EXPECT_EQ(presenter.calls, 1);
  EXPECT_EQ(presenter.lastVersion, console.version());
}

}  // namespace
}  // namespace paxlnk
