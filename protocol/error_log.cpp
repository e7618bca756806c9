#include "protocol/error_log.h"

#include <string>

namespace paxlnk {
namespace {

void appendPrintable(std::string& line, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      line += "\\x";
      line += kHex[c >> 4];
      line += kHex[c & 15];
    } else {
      line += static_cast<char>(c);
    }
  }
}

}  // namespace

void logError(ErrorLog& errors, std::string_view what, std::string_view reason) {
  std::string line;
  appendPrintable(line, what);
  if (!reason.empty()) {
    line += ' ';
    appendPrintable(line, reason);
  }
  errors.push_back(std::move(line));
}

}  // namespace paxlnk
