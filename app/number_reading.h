#pragma once

#include <string_view>

namespace paxlnk {

// The numeric value of a command-line word, read leniently: leading blanks, tabs, CR and LF
// are skipped, then the longest prefix that forms a number (optional sign, digits, optional
// decimal point and digits) is taken; a word that does not begin with a number gives 0, and
// what follows the number is ignored ("12x" gives 12). A number too large for a double gives
// infinity with its sign; one too small to tell from zero gives 0.
double numericValue(std::string_view text);

}  // namespace paxlnk
