#pragma once

// Telnet and RFC 2217 messages as bytes, for tests that play the server or check what the
// client sent: IAC WILL ECHO is will(kEcho), a com-port answer is comPort(101, {...}).

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "serial/network/telnet_codes.h"

namespace paxlnk::testing {

using Octets = std::vector<std::uint8_t>;

inline Octets negotiation(std::uint8_t verb, std::uint8_t option) {
  return {telnet::kIac, verb, option};
}
inline Octets will(std::uint8_t option) {
  return negotiation(telnet::kWill, option);
}
inline Octets wont(std::uint8_t option) {
  return negotiation(telnet::kWont, option);
}
inline Octets doOption(std::uint8_t option) {
  return negotiation(telnet::kDo, option);
}
inline Octets dont(std::uint8_t option) {
  return negotiation(telnet::kDont, option);
}

// IAC SB COM-PORT-OPTION code value... IAC SE, each 255 in the value doubled.
inline Octets comPort(std::uint8_t code, std::initializer_list<std::uint8_t> value = {}) {
  Octets message = {telnet::kIac, telnet::kSb, telnet::kComPortOption, code};
  for (std::uint8_t byte : value) {
    message.push_back(byte);
    if (byte == telnet::kIac) message.push_back(telnet::kIac);
  }
  message.insert(message.end(), {telnet::kIac, telnet::kSe});
  return message;
}

// The characters of `characters` as bytes.
inline Octets text(std::string_view characters) {
  return Octets(characters.begin(), characters.end());
}

// The pieces one after the other.
inline Octets joined(std::initializer_list<Octets> pieces) {
  Octets all;
  for (const Octets& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

// What ser2net 4.3 sends as soon as a client connects to a telnet(rfc2217) accepter, as
// measured: WILL SUPPRESS-GO-AHEAD, DO SUPPRESS-GO-AHEAD, WILL ECHO, DONT ECHO, DO BINARY,
// WILL BINARY, DO COM-PORT-OPTION.
inline Octets ser2netGreeting() {
  return joined({will(telnet::kSuppressGoAhead), doOption(telnet::kSuppressGoAhead),
                 will(telnet::kEcho), dont(telnet::kEcho), doOption(telnet::kBinary),
                 will(telnet::kBinary), doOption(telnet::kComPortOption)});
}

}  // namespace paxlnk::testing
