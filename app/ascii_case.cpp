/*
 * Upper-cases only the bytes a to z, whatever the locale; others stay unchanged.
 */
#include "app/ascii_case.h"

namespace paxlnk {

std::string asciiUpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace paxlnk
