/*
 * Reads the words after STATION into ports, stopping at the first word that cannot be used. Each
 * word is split at its first colon, and both halves must be plain digits before their values are
 * checked. The result holds either all the ports in the order typed or a fault text, never part of
 * a list.
 */
#include "station/station_words.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "serial/line_settings.h"

namespace paxlnk {
namespace {

// The whole of `text` as a decimal number of ASCII digits; empty for anything else.
std::optional<long> digitsValue(std::string_view text) {
  // from_chars alone would accept a minus sign and stop quietly at the first other character, so
  // "3x" would read as 3.
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  long value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits too many for a long end here, as out of range.
  if (failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// One word, or why it is not a port: its text names the word.
std::optional<StationPort> readWord(std::string_view word, std::string& fault) {
  const std::size_t colon = word.find(':');
  // Without a colon, substr() up to npos takes the whole word.
  const std::optional<long> number = digitsValue(word.substr(0, colon));
  if (!number || *number < kFirstStationPort || *number > kLastStationPort) {
    fault = std::string(word) + " is not a port number from " + std::to_string(kFirstStationPort) +
            " to " + std::to_string(kLastStationPort);
    return std::nullopt;
  }
  StationPort port{static_cast<int>(*number), kStationDefaultSpeed};
  if (colon == std::string_view::npos) return port;
  // "3:" leaves an empty text and "3:9600:1" leaves "9600:1"; digitsValue() refuses both.
  const std::optional<long> speed = digitsValue(word.substr(colon + 1));
  if (!speed || !speedCode(*speed)) {
    fault = std::string(word) + ": " + std::string(word.substr(colon + 1)) +
            " is not a speed the serial lines run at";
    return std::nullopt;
  }
  port.speed = *speed;
  return port;
}

}  // namespace

StationPortsReading readStationWords(const std::vector<std::string>& words) {
  if (words.empty()) return {std::nullopt, "STATION needs at least one port (STATION 1 2 3:9600)"};
  std::vector<StationPort> ports;
  for (const std::string& word : words) {
    std::string fault;
    const std::optional<StationPort> port = readWord(word, fault);
    if (!port) return {std::nullopt, "STATION: " + fault};
    // Numbers are compared, not texts, so "3" and "03:9600" clash.
    const bool named = std::any_of(ports.begin(), ports.end(),
                                   [&](const StationPort& p) { return p.number == port->number; });
    if (named) {
      return {std::nullopt, "STATION: " + word + " names port " + std::to_string(port->number) +
                                " a second time"};
    }
    ports.push_back(*port);
  }
  return {std::move(ports), {}};
}

std::optional<std::vector<StationPort>> readStationPorts(const std::vector<std::string>& words) {
  return readStationWords(words).ports;
}

std::string portWord(int number) {
  return "COM" + std::to_string(number);
}

}  // namespace paxlnk
