#include "protocol/error_log.h"

#include <string>

namespace paxlnk {

std::string shownSafely(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x20 || c > 0x7E) {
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

void logError(ErrorLog& errors, std::string_view what, std::string_view reason) {
  std::string line(what);
  if (!reason.empty()) {
    line += ' ';
    line += reason;
  }
  errors.push_back(std::move(line));
}

}  // namespace paxlnk
