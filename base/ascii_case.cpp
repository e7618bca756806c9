/*
 * Changes letter case by byte arithmetic on a copy; the bytes of multi-byte UTF-8 characters, all
 * above 0x7F, fall outside both ranges.
 */
#include "base/ascii_case.h"

namespace paxlnk {

std::string asciiUpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string asciiLowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace paxlnk
