// The progress panel: its geometry, which bar cells each advance draws, and the screen and
// colour it leaves behind.
#include "ui/progress_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace paxlnk {
namespace {

constexpr Attribute kCallerColour = 0x5C;
constexpr std::uint8_t kShade = 0xB1;

class ProgressBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Something under the panel to be put back: a pattern of bytes and colours.
    for (int row = 0; row < Console::kRows; ++row) {
      console.setColour(static_cast<Attribute>(row * 7 + 1));
      std::string line;
      for (int column = 0; column < Console::kColumns; ++column) {
        line += static_cast<char>('!' + (row + column) % 90);
      }
      console.writeAt(row, 0, line);
    }
    console.setColour(kCallerColour);
    before = console;
  }

  // The bar row's columns 15 to 64: '#' for a drawn cell (0xB1 in 0x1B), 'o' for the origin
  // cell (0xB1 in 0x13), ' ' for a blank of the bar row, '?' for anything else.
  std::string bar(int row) const {
    std::string cells;
    for (int column = 15; column <= 64; ++column) {
      const Cell& cell = console.cell(row, column);
      if (cell == Cell{kShade, 0x1B}) {
        cells += '#';
      } else if (cell == Cell{kShade, 0x13}) {
        cells += 'o';
      } else if (cell == Cell{' ', 0x1E}) {
        cells += ' ';
      } else {
        cells += '?';
      }
    }
    return cells;
  }

  void advance(int times) {
    for (int i = 0; i < times; ++i) progress.PROGRESS();
  }

  Console console;
  Console before;
  ProgressBar progress{console};
};

TEST_F(ProgressBarTest, PanelFrameScaleBarRowAndOriginCell) {
  progress.INIT_PROGR(21, 100);
  EXPECT_TRUE(progress.active());
  EXPECT_EQ(console.cell(19, 13), (Cell{0xDA, 0x1A}));
  EXPECT_EQ(console.cell(19, 66), (Cell{0xBF, 0x1A}));
  EXPECT_EQ(console.cell(22, 13), (Cell{0xC0, 0x1A}));
  EXPECT_EQ(console.cell(22, 66), (Cell{0xD9, 0x1A}));
  EXPECT_EQ(console.cell(19, 40), (Cell{0xC4, 0x1A}));
  EXPECT_EQ(console.cell(22, 40), (Cell{0xC4, 0x1A}));
  EXPECT_EQ(console.cell(20, 13), (Cell{0xB3, 0x1A}));
  EXPECT_EQ(console.cell(21, 66), (Cell{0xB3, 0x1A}));

  const std::string scale = console.rowBytes(20).substr(14, 52);
  EXPECT_EQ(scale, " 0 . . . . . . . . . . .50. . . . . . . . . . . 100 ");
  EXPECT_EQ(console.cell(20, 15).ch, '0');
  EXPECT_EQ(console.rowBytes(20).substr(38, 2), "50");
  EXPECT_EQ(console.rowBytes(20).substr(62, 3), "100");
  for (int column = 14; column <= 65; ++column) {
    EXPECT_EQ(console.cell(20, column).attr, 0x1E) << column;
  }
  EXPECT_EQ(console.cell(21, 14), (Cell{' ', 0x1E}));
  EXPECT_EQ(console.cell(21, 65), (Cell{' ', 0x1E}));
  EXPECT_EQ(bar(21), "o" + std::string(49, ' '));
  // Nothing around the panel changed.
  EXPECT_EQ(console.cell(18, 40), before.cell(18, 40));
  EXPECT_EQ(console.cell(21, 12), before.cell(21, 12));
  EXPECT_EQ(console.cell(21, 67), before.cell(21, 67));
}

// Totals up to 50: after `advances` calls the bar is the run of cells 15 .. 15 + run - 1.
struct RunCase {
  const char* name;
  double total;
  int advances;
  int run;
};

// Totals above 50: after `advances` calls these columns are drawn and those are not.
struct CellCase {
  const char* name;
  double total;
  int advances;
  std::vector<int> drawn;
  std::vector<int> blank;
};

class ProgressRunTest : public ProgressBarTest, public ::testing::WithParamInterface<RunCase> {};
class ProgressCellTest : public ProgressBarTest, public ::testing::WithParamInterface<CellCase> {};

// Nothing is ever drawn outside columns 15 to 64 of the bar row.
void expectNothingOutsideTheBar(const Console& console, int row) {
  EXPECT_EQ(console.cell(row, 14), (Cell{' ', 0x1E}));
  EXPECT_EQ(console.cell(row, 65), (Cell{' ', 0x1E}));
  EXPECT_EQ(console.rowBytes(row - 1).substr(14, 52),
            " 0 . . . . . . . . . . .50. . . . . . . . . . . 100 ");
}

TEST_P(ProgressRunTest, TheRunGrowsFromTheFirstCell) {
  const RunCase& c = GetParam();
  progress.INIT_PROGR(20, c.total);
  advance(c.advances);
  std::string expected = std::string(c.run, '#') + std::string(50 - c.run, ' ');
  if (c.run == 0) expected[0] = 'o';  // the origin cell stays cyan
  EXPECT_EQ(bar(20), expected);
  expectNothingOutsideTheBar(console, 20);
}

INSTANTIATE_TEST_SUITE_P(
    Totals, ProgressRunTest,
    ::testing::Values(RunCase{"ten_first", 10, 1, 0}, RunCase{"ten_second", 10, 2, 5},
                      RunCase{"ten_tenth", 10, 10, 45}, RunCase{"ten_eleventh", 10, 11, 50},
                      RunCase{"ten_beyond", 10, 30, 50}, RunCase{"three_third", 3, 3, 33},
                      RunCase{"decimals_eleventh", 10.5, 11, 47},
                      RunCase{"decimals_twelfth", 10.5, 12, 50},
                      // 2 or less: the full bar at the first advance.
                      RunCase{"two", 2, 1, 50}, RunCase{"zero", 0, 1, 50},
                      RunCase{"negative", -5, 1, 50}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_P(ProgressCellTest, OneCellOnEveryStepthAdvanceAndTheLastAtTheTotal) {
  const CellCase& c = GetParam();
  progress.INIT_PROGR(20, c.total);
  advance(c.advances);
  const std::string cells = bar(20);
  ASSERT_EQ(cells.find_first_of("?o"), std::string::npos) << cells;
  for (int column : c.drawn) EXPECT_EQ(cells[column - 15], '#') << column << ": " << cells;
  for (int column : c.blank) EXPECT_EQ(cells[column - 15], ' ') << column << ": " << cells;
  expectNothingOutsideTheBar(console, 20);
}

INSTANTIATE_TEST_SUITE_P(
    Totals, ProgressCellTest,
    ::testing::Values(CellCase{"hundred_first", 100, 1, {15}, {16}},
                      CellCase{"hundred_hundredth", 100, 100, {15, 40, 62, 63}, {64}},
                      CellCase{"hundred_101st", 100, 101, {63, 64}, {}},
                      CellCase{"fiftyone", 51, 51, {15, 16, 17, 40, 62, 63}, {64}},
                      CellCase{"fiftyone_beyond", 51, 200, {63, 64}, {}},
                      CellCase{"ninetysix_96th", 96, 96, {15, 61, 62}, {63, 64}},
                      CellCase{"ninetysix_97th", 96, 97, {62, 64}, {63}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(ProgressBarTest, TotalFiftyOneDrawsEveryColumnUpTo63InOrder) {
  progress.INIT_PROGR(20, 51);
  for (int n = 1; n <= 51; ++n) {
    progress.PROGRESS();
    const std::string cells = bar(20);
    // Each advance adds at most the next cell: the drawn cells never leave a gap.
    EXPECT_EQ(cells.find_last_of('#'), cells.find_first_not_of('#') - 1) << n << ": " << cells;
  }
  EXPECT_EQ(bar(20), std::string(49, '#') + ' ');
}

TEST_F(ProgressBarTest, KillPutsBackEveryCellOfTheRectangle) {
  progress.INIT_PROGR(21, 7);
  advance(5);
  progress.KILL_PROGR();
  EXPECT_FALSE(progress.active());
  for (int row = 0; row < Console::kRows; ++row) {
    for (int column = 0; column < Console::kColumns; ++column) {
      ASSERT_EQ(console.cell(row, column), before.cell(row, column)) << row << "," << column;
    }
  }
}

TEST_F(ProgressBarTest, CurrentColourIsTheCallersAfterEveryOperation) {
  progress.INIT_PROGR(20, 100);
  EXPECT_EQ(console.colour(), kCallerColour);
  progress.PROGRESS();
  EXPECT_EQ(console.colour(), kCallerColour);
  progress.PROGRESS();  // counter 1: not a multiple of the step, nothing drawn
  EXPECT_EQ(console.colour(), kCallerColour);
  progress.KILL_PROGR();
  EXPECT_EQ(console.colour(), kCallerColour);
}

TEST_F(ProgressBarTest, ProgressWhileInactiveDoesNothing) {
  const auto version = console.version();
  progress.PROGRESS();
  EXPECT_EQ(console.version(), version);
  progress.KILL_PROGR();  // without INIT_PROGR: nothing to put back
  EXPECT_EQ(console.version(), version);

  progress.INIT_PROGR(21, 2);
  progress.KILL_PROGR();
  const auto afterKill = console.version();
  progress.PROGRESS();
  EXPECT_EQ(console.version(), afterKill);
}

}  // namespace
}  // namespace paxlnk
