/*
 * Checks how a number is read from the start of a text: what follows it is ignored, a text without
 * one gives 0, and sizes beyond a double's range give infinity or 0.
 */
#include "app/number_reading.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace paxlnk {
namespace {

TEST(NumericValue, ReadsTheLongestNumberPrefixLeniently) {
  // No exponent is read, so "1e3" stops at 1, and a sign must touch its number, so "- 5" is 0.
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"19200", 19200}, {"12x", 12}, {"  \t\r\n7", 7}, {"-3", -3},     {"+4", 4},
      {"80.5", 80.5},   {".5", 0.5}, {"-.25", -0.25},  {"5.", 5},      {"1.2.3", 1.2},
      {"X", 0},         {"", 0},     {"-", 0},         {".", 0},       {"- 5", 0},
      {"0", 0},         {"007", 7},  {"1e3", 1},       {" 12 34", 12},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(numericValue(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumericValue, NumbersBeyondADoubleKeepTheirSizeAndSign) {
  const std::string nines(400, '9');
  const double infinity = std::numeric_limits<double>::infinity();
  EXPECT_EQ(numericValue(nines), infinity);
  EXPECT_EQ(numericValue(" -" + nines + "x"), -infinity);
  EXPECT_EQ(numericValue(nines + ".5"), infinity);
  // This is 1e-401, too small for a double. The next text is as long but is only 12 after its
  // zeros.
  EXPECT_EQ(numericValue("0." + std::string(400, '0') + "1"), 0);
  EXPECT_EQ(numericValue(std::string(400, '0') + "12"), 12);
}

}  // namespace
}  // namespace paxlnk
