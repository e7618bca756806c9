/*
 * Turns a station event into one line of JSON, written by hand field after field in a fixed order.
 * Text passes through shownSafely first and jsonString second, so a byte already spelled out by
 * the first step only has its backslash doubled by the second. Optionals without a value and empty
 * ports or devices come out as a bare null, without quotes.
 */
#include "station/json_log_line.h"

#include <optional>

#include "base/hex_text.h"
#include "protocol/error_log.h"

namespace paxlnk {
namespace {

std::string jsonText(std::string_view text) {
  return jsonString(shownSafely(text));
}

std::string jsonTextOrNull(const std::optional<std::string>& text) {
  return text ? jsonText(*text) : "null";
}

std::string jsonNumber(const std::optional<long>& number) {
  return number ? std::to_string(*number) : "null";
}

// The event marks an unknown port or device by an empty string; as an optional it becomes null
// instead of "".
std::optional<std::string> unlessEmpty(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

std::string jsonString(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string json = "\"";
  for (unsigned char c : bytes) {
    switch (c) {
      case '"':
        json += "\\\"";
        break;
      case '\\':
        json += "\\\\";
        break;
      case '\b':
        json += "\\b";
        break;
      case '\t':
        json += "\\t";
        break;
      case '\n':
        json += "\\n";
        break;
      case '\f':
        json += "\\f";
        break;
      case '\r':
        json += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          json += "\\u00";
          json += kHex[c >> 4];
          json += kHex[c & 15];
        } else {
          json += static_cast<char>(c);
        }
    }
  }
  json += '"';
  return json;
}

std::string jsonLogLine(const StationEvent& event) {
  std::string line = "{\"time\":" + jsonText(isoUtcTime(event.time));
  line += ",\"port\":" + jsonTextOrNull(unlessEmpty(event.port));
  line += ",\"device\":" + jsonTextOrNull(unlessEmpty(event.device));
  line += ",\"event\":" + jsonText(eventWord(event.kind));
  line += ",\"name\":" + jsonTextOrNull(event.name);
  line += ",\"path\":" + jsonTextOrNull(event.path);
  line += ",\"record_length\":" + jsonNumber(event.recordLength);
  line += ",\"records\":" + jsonNumber(event.records);
  line += ",\"cause\":" + jsonTextOrNull(event.cause);
  line += "}\n";
  return line;
}

}  // namespace paxlnk
