/*
 * Turns bytes into upper-case hex digits and into text fit for a terminal, whose escapes use the
 * same digit writer.
 */
#include "base/hex_text.h"

namespace paxlnk {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool printableAscii(unsigned char byte) {
  return byte >= 0x20 && byte <= 0x7E;
}

}  // namespace

void appendHexDigits(std::string& out, unsigned char byte) {
  out.push_back(kHexDigits[byte >> 4]);
  out.push_back(kHexDigits[byte & 15]);
}

std::string shownSafely(std::string_view bytes) {
  std::string shown;
  // Only a lower bound: an escaped byte takes four characters, as 0x1B becomes \x1B.
  shown.reserve(bytes.size());
  for (const unsigned char byte : bytes) {
    if (printableAscii(byte)) {
      shown.push_back(static_cast<char>(byte));
    } else {
      shown += "\\x";
      appendHexDigits(shown, byte);
    }
  }
  return shown;
}

}  // namespace paxlnk
