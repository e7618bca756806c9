#include "ui/column_text.h"

namespace paxlnk {
namespace {

constexpr char kCutMark = '~';

bool printableAscii(unsigned char byte) {
  return byte >= 0x20 && byte <= 0x7E;
}

}  // namespace

std::string printableText(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size());
  for (const unsigned char byte : bytes) {
    if (printableAscii(byte)) {
      text.push_back(static_cast<char>(byte));
      continue;
    }
    text += "\\x";
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 15]);
  }
  return text;
}

std::string cutToWidth(std::string_view text, std::size_t width, Cut cut) {
  if (text.size() <= width) return std::string(text);
  if (width == 0) return {};
  const std::size_t kept = width - 1;  // one byte is the cut mark
  const std::size_t head = cut == Cut::AtEnd ? kept : kept / 2;
  const std::size_t tail = kept - head;
  std::string shown(text.substr(0, head));
  shown.push_back(kCutMark);
  shown += text.substr(text.size() - tail);
  return shown;
}

}  // namespace paxlnk
