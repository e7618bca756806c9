#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace paxlnk {

// One step of the Telnet / RFC 2217 conversation that is not data, for the line trace: a
// negotiation command that came or went, a com-port command sent, the server's answer to one,
// a notification, or something the session set aside.
struct TelnetEvent {
  enum class Kind {
    kNegotiationReceived,  // `verb` (WILL, WONT, DO, DONT) about `option`, from the server
    kNegotiationSent,      // the same, from us
    kComPortSent,          // com-port command `code` with `value`, sent to the server
    kComPortHeldBack,      // com-port command `code` not sent: the server refused the option
    kComPortAnswer,        // the server's answer to command `code`: `value` is in force
    kLineState,            // NOTIFY-LINESTATE: `value` holds the line-state bits
    kModemState,           // NOTIFY-MODEMSTATE: `value` holds the modem-state bits
    kSignature,            // the server's SIGNATURE: `text`
    kFlowControl,          // FLOWCONTROL-SUSPEND (`value` 1) or -RESUME (0) from the server
    kCommand,              // a Telnet command `code` (NOP, GA, ...) with no effect on the line
    kIgnored,              // something set aside, said in `text` (a malformed subnegotiation,
                           // one for an option not in use, a com-port code nobody defined)
  };
  Kind kind = Kind::kIgnored;
  std::uint8_t verb = 0;
  std::uint8_t option = 0;
  std::uint8_t code = 0;  // a client's com-port command code (1 = SET-BAUDRATE), even in answers
  std::uint32_t value = 0;
  std::string text;

  static TelnetEvent negotiation(Kind kind, std::uint8_t verb, std::uint8_t option) {
    return {kind, verb, option, 0, 0, {}};
  }
  static TelnetEvent comPort(Kind kind, std::uint8_t code, std::uint32_t value = 0,
                             std::string text = {}) {
    return {kind, 0, 0, code, value, std::move(text)};
  }
};

// One line for the trace: "received WILL ECHO", "sent DONT ECHO", "sent SET-BAUDRATE 115200",
// "server: baud rate 115200 in force", "line state 0x12: break, overrun".
std::string describe(const TelnetEvent& event);

// Whether a NOTIFY-LINESTATE value reports something that damaged the received data: a break,
// an overrun, a parity or a framing error (the register and data-ready bits are not faults).
bool reportsLineFault(std::uint8_t lineState);

}  // namespace paxlnk
