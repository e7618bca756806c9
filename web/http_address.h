#pragma once

#include <optional>
#include <string>

namespace paxlnk::web {

// Where the status server listens, from PAXLNK_STATION_HTTP: "127.0.0.1:8470", "[::1]:8470",
// "0.0.0.0:8470". Only numeric addresses: the station does not look names up to listen.
struct HttpAddress {
  std::string host;  // without brackets
  int port = 0;      // 0: any free port
  bool ipv6 = false;
  bool loopback = false;  // 127.0.0.0/8 or ::1
};

// The address `text` names; none, with why in `error`, for anything else.
std::optional<HttpAddress> readHttpAddress(const std::string& text, std::string& error);

}  // namespace paxlnk::web
