#include "serial/network/network_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

#include "base/ascii_case.h"

namespace paxlnk {
namespace {

constexpr std::string_view kSchemeEnd = "://";
constexpr std::string_view kRfc2217Scheme = "rfc2217";
constexpr std::string_view kRawTcpScheme = "tcp";
// Host names: at most 253 characters in all, 63 between two dots (the DNS limits).
constexpr std::size_t kLongestHostName = 253;
constexpr std::size_t kLongestHostLabel = 63;

// Plain range tests do not depend on the locale and, unlike std::isalpha, are defined for a
// negative char.
bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view schemeName(NetworkProtocol protocol) {
  return protocol == NetworkProtocol::kRfc2217 ? kRfc2217Scheme : kRawTcpScheme;
}

// "<word>: <reason>; write it as rfc2217://HOST:PORT, e.g. rfc2217://192.168.1.20:3001"
std::string problemWith(std::string_view word, NetworkProtocol protocol, const std::string& reason,
                        std::string_view exampleHost = "192.168.1.20") {
  const std::string scheme(schemeName(protocol));
  return std::string(word) + ": " + reason + "; write it as " + scheme + "://HOST:PORT, e.g. " +
         scheme + "://" + std::string(exampleHost) + ":3001";
}

NetworkAddressReading refused(std::string problem) {
  return {std::nullopt, std::move(problem)};
}

bool isValidIPv6(std::string_view host) {
  // A zone ("%eth0") names the interface of a link-local address; the address before it is
  // what must be valid.
  const std::size_t zone = host.find('%');
  // Refuses "%eth0" (no address) and "fe80::1%" (no zone name). Without a '%', zone is npos and
  // zone + 1 wraps to 0, so this also refuses an empty host, as in "[]".
  if (zone == 0 || zone + 1 == host.size()) return false;
  // inet_pton takes no zone and needs a terminated string, hence the copy of the part before '%'.
  // The zone name itself is not checked against this machine's interfaces.
  const std::string address(host.substr(0, zone));
  in6_addr parsed{};
  return ::inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

bool looksNumeric(std::string_view host) {
  // True for an empty host as well, so the caller must refuse that first.
  return std::all_of(host.begin(), host.end(), [](char c) { return isAsciiDigit(c) || c == '.'; });
}

// Empty when `host` may be a host name; otherwise what is wrong with it.
std::string hostNameProblem(std::string_view host) {
  if (host.size() > kLongestHostName) {
    return "the host name is longer than " + std::to_string(kLongestHostName) + " characters";
  }
  const auto bad = std::find_if(host.begin(), host.end(), [](char c) {
    return !isAsciiLetter(c) && !isAsciiDigit(c) && c != '-' && c != '.' && c != '_';
  });
  if (bad != host.end()) {
    return "the host \"" + std::string(host) + "\" holds '" + std::string(1, *bad) +
           "', which no host name has";
  }
  // One dot may end a fully qualified name ("cradles.example.org.").
  std::string_view labels = host.ends_with('.') ? host.substr(0, host.size() - 1) : host;
  std::size_t start = 0;
  // The <= lets the loop see an empty last part: "a.." loses one dot above and becomes "a.", whose
  // second part starts at 2, the very end, and has length 0. For "ab", dot is 2 and start becomes
  // 3, which ends the loop.
  while (start <= labels.size()) {
    const std::size_t dot = std::min(labels.find('.', start), labels.size());
    const std::size_t length = dot - start;
    if (length == 0) return "the host \"" + std::string(host) + "\" has an empty part between dots";
    if (length > kLongestHostLabel) {
      return "the host \"" + std::string(host) + "\" has a part longer than " +
             std::to_string(kLongestHostLabel) + " characters between dots";
    }
    start = dot + 1;
  }
  return {};
}

// The port of `text`, or empty with `reason` filled.
std::optional<std::uint16_t> readPort(std::string_view text, std::string& reason) {
  if (text.empty()) {
    reason = "no port after the host";
    return std::nullopt;
  }
  // from_chars would stop quietly at the first other character, so "30x1" is caught here and
  // called not a number instead of out of range.
  if (!std::all_of(text.begin(), text.end(), isAsciiDigit)) {
    reason = "the port \"" + std::string(text) + "\" is not a number";
    return std::nullopt;
  }
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too long for unsigned long sets error and gets the same answer as 0 or 70000. Leading
  // zeros are accepted: "03001" is 3001.
  if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535) {
    reason = "the port " + std::string(text) + " is outside 1..65535";
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::string NetworkAddress::hostAndPort() const {
  // Parsing stored the IPv6 host without brackets; they must come back, or its colons would run
  // into the port's.
  const std::string shown = hostForm == HostForm::kIPv6 ? "[" + host + "]" : host;
  return shown + ":" + std::to_string(port);
}

std::string NetworkAddress::word() const {
  return std::string(schemeName(protocol)) + std::string(kSchemeEnd) + hostAndPort();
}

bool isNetworkPortWord(std::string_view value) {
  const std::size_t end = value.find(kSchemeEnd);
  // The end == 0 test must precede value[0]: it makes sure there is a first character of a scheme
  // to look at.
  if (end == std::string_view::npos || end == 0 || !isAsciiLetter(value[0])) return false;
  const std::string_view scheme = value.substr(0, end);
  return std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return isAsciiLetter(c) || isAsciiDigit(c) || c == '+' || c == '-' || c == '.';
  });
}

NetworkAddressReading parseNetworkAddress(std::string_view word) {
  // The word must contain "://". With npos here, the sum that finds the rest of the word would
  // wrap round and cut at a wrong place.
  const std::size_t schemeEnd = word.find(kSchemeEnd);
  const std::string_view scheme = word.substr(0, schemeEnd);
  NetworkAddress address;
  // Schemes are case-insensitive, as in any URL: RFC2217:// is rfc2217://.
  const std::string kind = asciiLowerCase(scheme);
  if (kind == kRfc2217Scheme) {
    address.protocol = NetworkProtocol::kRfc2217;
  } else if (kind == kRawTcpScheme) {
    address.protocol = NetworkProtocol::kRawTcp;
  } else {
    return refused(std::string(word) + ": \"" + std::string(scheme) +
                   "\" is not a kind of port PAXLNK knows; write rfc2217://HOST:PORT for an "
                   "RFC 2217 server or tcp://HOST:PORT for a raw TCP port, e.g. "
                   "rfc2217://192.168.1.20:3001");
  }
  const auto wrong = [&](const std::string& reason, std::string_view exampleHost = "192.168.1.20") {
    return refused(problemWith(word, address.protocol, reason, exampleHost));
  };

  // What follows the host and port (a path, a query) is cut off first and refused last, so
  // that a wrong host or port is the reason given when there is one.
  std::string_view rest = word.substr(schemeEnd + kSchemeEnd.size());
  // With no tail, min turns npos into the length, because substr(npos) would throw. In
  // "cradles:3001/x" the tail starts at 12 and is "/x".
  const std::size_t tailStart = std::min(rest.find_first_of("/?#"), rest.size());
  const std::string_view tail = rest.substr(tailStart);
  rest = rest.substr(0, tailStart);
  if (rest.empty()) return wrong("no host and port after " + std::string(scheme) + "://");

  std::string_view portText;
  if (rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) {
      return wrong("the IPv6 address has no closing bracket", "[::1]");
    }
    // In "[::1]:3001" close is 4, so three characters from index 1 give "::1".
    address.host = std::string(rest.substr(1, close - 1));
    address.hostForm = HostForm::kIPv6;
    if (!isValidIPv6(address.host)) {
      return wrong("[" + address.host + "] is not an IPv6 address", "[::1]");
    }
    const std::string_view afterHost = rest.substr(close + 1);
    if (afterHost.empty()) return wrong("no port after the host", "[::1]");
    if (afterHost.front() != ':') {
      return wrong("a colon must come between the host and the port", "[::1]");
    }
    portText = afterHost.substr(1);
  } else {
    const std::size_t colon = rest.find(':');
    // Neither a name nor an IPv4 address holds a colon, so two of them mean a bare IPv6 address,
    // in which the start of the port cannot be told: "::1:3001" reads either way.
    if (colon != std::string_view::npos && rest.find(':', colon + 1) != std::string_view::npos) {
      return wrong("an IPv6 address goes in brackets", "[::1]");
    }
    // Without a colon this takes the whole rest, so a bad host is reported before the missing
    // port.
    address.host = std::string(rest.substr(0, colon));
    if (address.host.empty()) return wrong("no host before the port");
    if (looksNumeric(address.host)) {
      address.hostForm = HostForm::kIPv4;
      in_addr parsed{};
      // All digits and dots, yet not four parts in range, is an error here and is not tried as a
      // name.
      if (::inet_pton(AF_INET, address.host.c_str(), &parsed) != 1) {
        return wrong(address.host + " is not an IPv4 address");
      }
    } else if (std::string reason = hostNameProblem(address.host); !reason.empty()) {
      return wrong(reason);
    }
    if (colon == std::string_view::npos) return wrong("no port after the host");
    portText = rest.substr(colon + 1);
  }

  std::string reason;
  const std::optional<std::uint16_t> port = readPort(portText, reason);
  if (!port) {
    return wrong(reason, address.hostForm == HostForm::kIPv6 ? "[::1]" : "192.168.1.20");
  }
  address.port = *port;
  // The host and port are known to be good by now, so the tail is the only thing left to complain
  // about.
  if (!tail.empty()) {
    return wrong("nothing may follow the port, and \"" + std::string(tail) + "\" does");
  }
  return {address, {}};
}

std::optional<std::string> networkPortFacts(const std::string& word) {
  if (!isNetworkPortWord(word)) return std::nullopt;
  const NetworkAddressReading reading = parseNetworkAddress(word);
  if (!reading.address) {
    // The problem begins with the word, which the line has shown already.
    const std::string prefix = word + ": ";
    const bool begins = reading.problem.compare(0, prefix.size(), prefix) == 0;
    return "not a network port PAXLNK can reach: " +
           (begins ? reading.problem.substr(prefix.size()) : reading.problem);
  }
  const NetworkAddress& address = *reading.address;
  return std::string("network port, ") +
         (address.protocol == NetworkProtocol::kRfc2217 ? "an RFC 2217 server" : "a raw TCP port") +
         " at " + address.hostAndPort() + " (not connected to here)";
}

}  // namespace paxlnk
