#include "base/number_text.h"

#include <charconv>
#include <cmath>

namespace paxlnk {
namespace {

// Fixed notation of a double needs at most 309 integer digits, a sign and the shortest
// round-trip fraction (at most 767 digits for the smallest subnormal).
constexpr std::size_t kTextRoom = 1100;

}  // namespace

std::string plainDecimal(double value) {
  if (value == 0) return "0";  // also for -0
  char text[kTextRoom];
  // The shortest text that reads back as the same double, written without an exponent.
  auto result = std::to_chars(text, text + kTextRoom, value, std::chars_format::fixed);
  return std::string(text, result.ptr);
}

std::string fixedWidth(double value, int width) {
  if (width <= 0) return {};
  const auto fieldWidth = static_cast<std::size_t>(width);
  double whole = std::round(value);  // halves away from zero
  if (!std::isfinite(whole)) return std::string(fieldWidth, '*');
  if (whole == 0) whole = 0;  // -0.4 rounds to -0, shown as 0
  char text[kTextRoom];
  auto result = std::to_chars(text, text + kTextRoom, whole, std::chars_format::fixed, 0);
  const auto length = static_cast<std::size_t>(result.ptr - text);
  if (length > fieldWidth) return std::string(fieldWidth, '*');
  return std::string(fieldWidth - length, ' ') + std::string(text, length);
}

std::string countInWords(long count) {
  static constexpr const char* kWords[] = {
      "zero",     "one",     "two",     "three",     "four",     "five",     "six",
      "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",   "thirteen",
      "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty"};
  if (count < 0 || count > 20) return std::to_string(count);
  return kWords[count];
}

}  // namespace paxlnk
