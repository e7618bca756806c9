/*
 * Turns a TelnetEvent into one line of English: describe() picks the sentence by the event's kind
 * and fills it through the small naming helpers. A verb, option, command or value without a name
 * is written as its number, so an unexpected byte from the server still shows in the text.
 * reportsLineFault() stands apart: it tests a line-state byte for errors. Nothing here keeps state
 * between calls.
 */
#include "serial/network/telnet_event.h"

#include <array>
#include <cstdio>
#include <utility>

#include "serial/network/telnet_codes.h"

namespace paxlnk {
namespace {

using namespace telnet;

std::string verbName(std::uint8_t verb) {
  switch (verb) {
    case kWill:
      return "WILL";
    case kWont:
      return "WONT";
    case kDo:
      return "DO";
    case kDont:
      return "DONT";
  }
  return "command " + std::to_string(verb);
}

std::string optionName(std::uint8_t option) {
  switch (option) {
    case kBinary:
      return "BINARY";
    case kEcho:
      return "ECHO";
    case kSuppressGoAhead:
      return "SUPPRESS-GO-AHEAD";
    case kComPortOption:
      return "COM-PORT-OPTION";
  }
  return "option " + std::to_string(option);
}

std::string commandName(std::uint8_t code) {
  // Indexed by the client's code, so the names must stay in the order of the comport constants, 0
  // to 12. A code that still carried the server's offset of 100 would miss the table: 101 gives
  // "com-port command 101", not SET-BAUDRATE.
  static constexpr std::array<const char*, 13> kNames = {
      "SIGNATURE",           "SET-BAUDRATE",       "SET-DATASIZE",       "SET-PARITY",
      "SET-STOPSIZE",        "SET-CONTROL",        "NOTIFY-LINESTATE",   "NOTIFY-MODEMSTATE",
      "FLOWCONTROL-SUSPEND", "FLOWCONTROL-RESUME", "SET-LINESTATE-MASK", "SET-MODEMSTATE-MASK",
      "PURGE-DATA"};
  return code < kNames.size() ? kNames[code] : "com-port command " + std::to_string(code);
}

// What a SET-CONTROL or PURGE-DATA value means, in words where this client uses it.
std::string valueMeaning(std::uint8_t code, std::uint32_t value) {
  if (code == comport::kSetControl) {
    switch (value) {
      case comport::kNoFlowControlOutbound:
        return "no flow control (outbound)";
      case comport::kNoFlowControlInbound:
        return "no flow control (inbound)";
      case comport::kDtrOn:
        return "DTR on";
      case comport::kRtsOn:
        return "RTS on";
    }
  } else if (code == comport::kPurgeData) {
    switch (value) {
      case comport::kPurgeReceive:
        return "purge its receive buffer";
      case comport::kPurgeTransmit:
        return "purge its transmit buffer";
      case comport::kPurgeBoth:
        return "purge both buffers";
    }
  } else if (code == comport::kSetParity && value == comport::kParityNone) {
    return "no parity";
  }
  // Also reached from the switches above when they have no words for a value: SET-CONTROL 9 reads
  // "9", just as SET-BAUDRATE 9600 reads "9600".
  return std::to_string(value);
}

std::string hexByte(std::uint32_t value) {
  char text[8];
  // The mask keeps the result to two digits, so the text is four characters and its terminator,
  // well within the buffer.
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value & 0xFF));
  return text;
}

// Names come out in the order of the list, the first after a colon and the others after commas:
// with the modem-state list, 0x30 gives "0x30: DSR, CTS". With no listed bit set, the hex value
// stands alone, as in "0x00".
std::string namedBits(std::uint32_t value,
                      std::initializer_list<std::pair<std::uint8_t, const char*>> names) {
  std::string text;
  for (const auto& [bit, name] : names) {
    if ((value & bit) == 0) continue;
    text += text.empty() ? ": " : ", ";
    text += name;
  }
  return hexByte(value) + text;
}

}  // namespace

std::string describe(const TelnetEvent& event) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // a kind added without a sentence here.
  switch (event.kind) {
    case TelnetEvent::Kind::kNegotiationReceived:
      return "received " + verbName(event.verb) + " " + optionName(event.option);
    case TelnetEvent::Kind::kNegotiationSent:
      return "sent " + verbName(event.verb) + " " + optionName(event.option);
    case TelnetEvent::Kind::kComPortSent:
      return "sent " + commandName(event.code) + " " + valueMeaning(event.code, event.value);
    case TelnetEvent::Kind::kComPortHeldBack:
      // The reason is fixed text, since the event's fields are used only for the command and its
      // value; this kind therefore fits only commands dropped because of a refusal.
      return commandName(event.code) + " " + valueMeaning(event.code, event.value) +
             " not sent: the server refused COM-PORT-OPTION";
    // The code has to be the client's, with the offset of 100 already taken off, for the name to
    // be found. The value is the server's own, which may differ from the one asked for.
    case TelnetEvent::Kind::kComPortAnswer:
      return "server answered " + commandName(event.code) + " " +
             valueMeaning(event.code, event.value);
    case TelnetEvent::Kind::kLineState:
      return "line state " +
             namedBits(event.value, {{comport::kLineTimeout, "timeout"},
                                     {comport::kLineShiftRegisterEmpty, "shift register empty"},
                                     {comport::kLineHoldingRegisterEmpty, "holding register empty"},
                                     {comport::kLineBreak, "break"},
                                     {comport::kLineFramingError, "framing error"},
                                     {comport::kLineParityError, "parity error"},
                                     {comport::kLineOverrun, "overrun"},
                                     {comport::kLineDataReady, "data ready"}});
    // The upper four bits give the signals' present levels and the lower four what changed since
    // the last report, so 0x11 reads "0x11: CTS, CTS changed": CTS is on and has just moved.
    case TelnetEvent::Kind::kModemState:
      return "modem state " +
             namedBits(event.value, {{comport::kModemCarrierDetect, "CD"},
                                     {comport::kModemRingIndicator, "RI"},
                                     {comport::kModemDataSetReady, "DSR"},
                                     {comport::kModemClearToSend, "CTS"},
                                     {comport::kModemDeltaCarrierDetect, "CD changed"},
                                     {comport::kModemTrailingEdgeRing, "RI ended"},
                                     {comport::kModemDeltaDataSetReady, "DSR changed"},
                                     {comport::kModemDeltaClearToSend, "CTS changed"}});
    case TelnetEvent::Kind::kSignature:
      return "server signature \"" + event.text + "\"";
    case TelnetEvent::Kind::kFlowControl:
      // The value serves as a flag: anything but 0 is a suspend, 0 a resume.
      return event.value != 0 ? "server asked to suspend output (ignored)"
                              : "server asked to resume output";
    case TelnetEvent::Kind::kCommand:
      return event.code == kNop  ? "received NOP"
             : event.code == kGa ? "received GO-AHEAD"
                                 : "received Telnet command " + std::to_string(event.code);
    case TelnetEvent::Kind::kIgnored:
      return "ignored " + event.text;
  }
  // Reached only when the kind matches none of the cases; it also gives the function a return
  // value on every path.
  return event.text;
}

// One fault bit is enough. Timeout, the two register-empty bits and data ready are ordinary states
// and do not count: 0x60 gives false, while 0x68 gives true for its framing-error bit, 0x08.
bool reportsLineFault(std::uint8_t lineState) {
  return (lineState & (comport::kLineBreak | comport::kLineFramingError |
                       comport::kLineParityError | comport::kLineOverrun)) != 0;
}

}  // namespace paxlnk
