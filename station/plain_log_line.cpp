/*
 * Turns one station event into one line of text. Both public functions share untimedLine and
 * differ in what they put before it, the time or the priority. The event's text fields go through
 * shownSafely, so the line end added last is the only one.
 */
#include "station/plain_log_line.h"

#include "base/hex_text.h"
#include "protocol/error_log.h"

namespace paxlnk {
namespace {

std::string shown(std::string_view text) {
  return shownSafely(text);
}

std::string recordsText(long records) {
  return std::to_string(records) + (records == 1 ? " record" : " records");
}

std::string details(const StationEvent& event) {
  std::string text;
  const auto add = [&](const std::string& part) {
    if (!text.empty()) text += ", ";
    text += part;
  };
  if (event.name) add(shown(*event.name));
  if (event.records) add(recordsText(*event.records));
  if (event.path) add(shown(*event.path));
  // The device stands in only when name, records and path are all absent; the cause is added
  // afterwards, so it does not count: "/dev/ttyUSB4: the device went away".
  if (text.empty() && !event.device.empty()) text = shown(event.device);
  if (event.cause) text += (text.empty() ? "" : ": ") + shown(*event.cause);
  return text;
}

// "PORT EVENT DETAILS" and '\n'.
std::string untimedLine(const StationEvent& event) {
  std::string line = event.port.empty() ? "-" : shown(event.port);
  line += ' ';
  line += eventWord(event.kind);
  if (const std::string more = details(event); !more.empty()) line += " " + more;
  line += '\n';
  return line;
}

}  // namespace

std::string plainLogLine(const StationEvent& event) {
  return isoUtcTime(event.time) + " " + untimedLine(event);
}

std::string journalLogLine(const StationEvent& event) {
  std::string line(1, '<');
  line += std::to_string(syslogPriority(event.kind));
  line += '>';
  line += untimedLine(event);
  return line;
}

}  // namespace paxlnk
