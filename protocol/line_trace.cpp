/*
 * Supplies the shared trace that drops whatever it is given, and the escaping that makes raw line
 * bytes printable between double quotes.
 */
#include "protocol/line_trace.h"

#include "base/hex_text.h"

namespace paxlnk {
namespace {

class NoTrace final : public LineTrace {
 public:
  bool on() const override { return false; }
  void bytes(LineDirection, std::string_view, std::string_view) override {}
  void status(std::string_view) override {}
  void key(std::string_view) override {}
  void lineEvent(std::string_view) override {}
  void flushIfDue() override {}
};

}  // namespace

LineTrace& LineTrace::none() {
  static NoTrace trace;  // keeps nothing, so one serves every run
  return trace;
}

std::string quotedText(std::string_view bytes) {
  std::string text = "\"";
  // The unsigned type gives a byte such as 0x80 to appendHexDigits as 128, not as a negative
  // number. Bytes 41 22 01 come out as "A\"\x01".
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      text += '\\';
      text += static_cast<char>(c);
    } else if (c >= 0x20 && c <= 0x7E) {
      text += static_cast<char>(c);
    } else {
      text += "\\x";
      appendHexDigits(text, c);
    }
  }
  text += '"';
  return text;
}

}  // namespace paxlnk
