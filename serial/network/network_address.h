#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace paxlnk {

// A port that is a serial port on another machine, as a PAXLNK_COM<n> value names it:
//   rfc2217://HOST:PORT  an RFC 2217 server (ser2net's telnet(rfc2217) accepter, a device
//                        server in RFC 2217 mode): the line's settings travel with the data
//   tcp://HOST:PORT      a raw TCP port (ser2net's tcp accepter, a device server's "TCP server"
//                        mode): every byte as it is, nothing negotiated
// HOST is a name, an IPv4 address (192.168.1.20) or an IPv6 address in brackets ([::1],
// [fe80::1%eth0]); PORT is 1..65535.

enum class NetworkProtocol { kRfc2217, kRawTcp };

// How the host was written. A numeric host is never handed to the name resolver as a name, so
// a mistyped address ("192.168.1.300") is reported as such and sends no query anywhere.
enum class HostForm { kName, kIPv4, kIPv6 };

struct NetworkAddress {
  NetworkProtocol protocol = NetworkProtocol::kRfc2217;
  std::string host;  // without the brackets of an IPv6 address
  HostForm hostForm = HostForm::kName;
  std::uint16_t port = 0;

  // "192.168.1.20:3001", "[::1]:3001": the host and port as the user would write them.
  std::string hostAndPort() const;
  // The whole word again: "rfc2217://[::1]:3001".
  std::string word() const;
};

// Whether a PAXLNK_COM<n> value names a network port at all: it starts with a scheme and
// "://" ("rfc2217://", "tcp://", or a scheme PAXLNK does not know, such as pyserial's
// "socket://", which parseNetworkAddress then explains). A device path never does: it starts
// with "/" (or is relative, and has no "://" right after a word of letters).
bool isNetworkPortWord(std::string_view value);

// The outcome of reading a network port word: the address, or why it is not one.
struct NetworkAddressReading {
  std::optional<NetworkAddress> address;
  // When `address` is empty: the word, the part that is wrong and how to write it, e.g.
  //   "rfc2217://cradles: no port after the host; write it as rfc2217://HOST:PORT,
  //    e.g. rfc2217://192.168.1.20:3001"
  std::string problem;
};

// Reads a word for which isNetworkPortWord() holds. The scheme is matched as written, in lower
// case; anything after the port (a path, pyserial's "?options") is refused, not ignored.
NetworkAddressReading parseNetworkAddress(std::string_view word);

// What PORTS says of a port word that names a network port, from the word alone: it neither
// connects to it nor looks its host name up, so it says nothing of whether a server is there
// ("network port, an RFC 2217 server at cradles:3001 (not connected to here)", or what is
// wrong with the word). Empty for a word that names no network port.
std::optional<std::string> networkPortFacts(const std::string& word);

}  // namespace paxlnk
