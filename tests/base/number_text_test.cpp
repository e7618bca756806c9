// The two number formats of the screen.
#include "base/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace paxlnk {
namespace {

// Negative zero must lose its sign, and 1e6 must come out in full digits, where a stream's default
// format would give 1e+06.
TEST(NumberTextTest, PlainDecimalShowsDigitsSignAndOnlyTheDecimalsThatAreThere) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {80, "80"},
      {80.5, "80.5"},
      {-1, "-1"},
      {19200, "19200"},
      {0, "0"},
      {-0.0, "0"},
      {0.1, "0.1"},
      {-2.25, "-2.25"},
      {4091, "4091"},
      {1e6, "1000000"},
      {123456789012.0, "123456789012"},
  };
  for (const auto& c : cases) EXPECT_EQ(plainDecimal(c.value), c.text) << c.value;
}

// A value that does not fit is expected as a full width of asterisks, and a minus sign takes up a
// column: -99999 just fills six, -100000 would need seven. Rounding comes before the fit is
// judged, so 9.5 in one column becomes 10 and shows *. A value that rounds to zero, such as -0.4,
// shows no minus.
TEST(NumberTextTest, FixedWidthRoundsHalvesAwayFromZeroAndRightAligns) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    int width;
    const char* text;
  } cases[] = {
      {7, 1, "7"},
      {10, 1, "*"},
      {-1, 1, "*"},
      {9.4, 1, "9"},
      {9.5, 1, "*"},
      {0, 1, "0"},
      {5, 6, "     5"},
      {-3, 6, "    -3"},
      {0, 6, "     0"},
      {2.5, 6, "     3"},
      {-2.5, 6, "    -3"},
      {-0.4, 6, "     0"},
      {999999, 6, "999999"},
      {999999.5, 6, "******"},
      {1000000, 6, "******"},
      {-99999, 6, "-99999"},
      {-100000, 6, "******"},
      {nan, 6, "******"},
      {infinity, 2, "**"},
      {12, 2, "12"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fixedWidth(c.value, c.width), c.text) << c.value << " in " << c.width;
  }
}

// Twenty is the last number with a word; 21 and the negative -1 fall back to digits.
TEST(NumberTextTest, CountsUpToTwentyAreWords) {
  EXPECT_EQ(countInWords(0), "zero");
  EXPECT_EQ(countInWords(10), "ten");
  EXPECT_EQ(countInWords(20), "twenty");
  EXPECT_EQ(countInWords(21), "21");
  EXPECT_EQ(countInWords(-1), "-1");
}

}  // namespace
}  // namespace paxlnk
