#include "app/number_reading.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <string>

namespace paxlnk {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

double numericValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() &&
         (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
    ++i;
  std::size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digitsStart = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  std::size_t wholeDigits = i - digitsStart;
  std::size_t fractionDigits = 0;
  if (i < text.size() && text[i] == '.') {
    std::size_t fractionStart = i + 1;
    std::size_t j = fractionStart;
    while (j < text.size() && isDigit(text[j])) ++j;
    fractionDigits = j - fractionStart;
    if (wholeDigits + fractionDigits > 0) i = j;
  }
  if (wholeDigits + fractionDigits == 0) return 0;

  // from_chars takes neither a leading '+' nor a bare '.', so hand it a clean copy.
  std::string number = text[start] == '-' ? "-" : "";
  number += wholeDigits > 0 ? text.substr(digitsStart, wholeDigits) : std::string_view("0");
  if (fractionDigits > 0) {
    number += '.';
    number += text.substr(digitsStart + wholeDigits + 1, fractionDigits);
  }
  double value = 0;
  const auto [end, problem] = std::from_chars(number.data(), number.data() + number.size(), value);
  (void)end;
  if (problem == std::errc::result_out_of_range) {
    // Too many digits for a double: a whole part that is not all zeros is beyond the largest
    // one, anything else is too small to tell from zero.
    const std::string_view whole = text.substr(digitsStart, wholeDigits);
    const bool huge = std::any_of(whole.begin(), whole.end(), [](char c) { return c != '0'; });
    value = huge ? std::numeric_limits<double>::infinity() : 0.0;
    if (text[start] == '-') value = -value;
  }
  return value;
}

}  // namespace paxlnk
