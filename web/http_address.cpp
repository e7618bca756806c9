/*
 * Splits a listening address into host and port, then has inet_pton accept the host as IPv6 or
 * IPv4, so nothing is resolved. Each failed check returns nothing and puts a message in `error`,
 * which is left untouched on success.
 */
#include "web/http_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace paxlnk::web {

std::optional<HttpAddress> readHttpAddress(const std::string& text, std::string& error) {
  HttpAddress address;
  std::string portText;
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      error = "an IPv6 address is written in brackets, then a colon and the port: [::1]:8470";
      return std::nullopt;
    }
    address.host = text.substr(1, close - 1);
    portText = text.substr(close + 2);
    address.ipv6 = true;
  } else {
    const std::size_t colon = text.rfind(':');
    // A second colon means an IPv6 address without its brackets: in "::1:8470" the port could not
    // be told from the address.
    if (colon == std::string::npos || text.find(':') != colon) {
      error = "expected ADDRESS:PORT, such as 127.0.0.1:8470 or [::1]:8470";
      return std::nullopt;
    }
    address.host = text.substr(0, colon);
    portText = text.substr(colon + 1);
  }
  // At most five digits reach std::stol, so it can neither throw nor overflow; "99999" gets that
  // far and fails the range check.
  if (portText.empty() || portText.size() > 5 ||
      portText.find_first_not_of("0123456789") != std::string::npos ||
      std::stol(portText) > 65535) {
    error = "the port must be a number from 0 to 65535";
    return std::nullopt;
  }
  address.port = static_cast<int>(std::stol(portText));
  if (address.ipv6) {
    in6_addr bytes{};
    if (::inet_pton(AF_INET6, address.host.c_str(), &bytes) != 1) {
      error = "\"" + address.host + "\" is not an IPv6 address";
      return std::nullopt;
    }
    address.loopback = IN6_IS_ADDR_LOOPBACK(&bytes);
  } else {
    in_addr bytes{};
    if (::inet_pton(AF_INET, address.host.c_str(), &bytes) != 1) {
      error = "\"" + address.host + "\" is not an IPv4 address (names are not looked up)";
      return std::nullopt;
    }
    address.loopback = (ntohl(bytes.s_addr) >> 24) == 127;
  }
  return address;
}

}  // namespace paxlnk::web
