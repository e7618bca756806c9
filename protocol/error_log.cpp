#include "protocol/error_log.h"

#include <string>

namespace paxlnk {

std::string shownSafely(std::string_view bytes, TextFrom from) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(bytes.size());
  for (unsigned char c : bytes) {
    const bool control = c < 0x20 || c == 0x7F;
    if (control || (from == TextFrom::Terminal && c > 0x7F)) {
      shown.push_back('\\');
      shown.push_back('x');
      shown.push_back(kHex[c >> 4]);
      shown.push_back(kHex[c & 15]);
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

void logError(ErrorLog& errors, std::string_view what, std::string_view reason, TextFrom from) {
  std::string line = shownSafely(what, from);
  if (!reason.empty()) {
    line += ' ';
    line += shownSafely(reason, from);
  }
  errors.push_back(std::move(line));
}

}  // namespace paxlnk
