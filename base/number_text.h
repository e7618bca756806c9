#pragma once

#include <string>

namespace paxlnk {

// Plain decimal: the digits, a leading minus when negative, decimals only when the value has
// them (80 gives "80", 80.5 gives "80.5").
std::string plainDecimal(double value);

// The value rounded to a whole number (halves away from zero), right-aligned in exactly
// `width` characters with the minus sign directly before the digits; `width` asterisks when
// it does not fit.
std::string fixedWidth(double value, int width);

// A count as a sentence says it: in words from zero to twenty ("ten"), in digits beyond.
std::string countInWords(long count);

}  // namespace paxlnk
