#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "serial/network/telnet_event.h"
#include "serial/network/telnet_negotiation.h"

namespace paxlnk {

// The client's side of one RFC 2217 connection, without I/O: what came from the socket goes
// in, the line's data bytes come out; what the line sends goes in, the bytes for the socket
// come out. It keeps no clock and waits for nothing: whoever owns the socket decides how long
// to wait for an answer, and asks this object what has come.
//
// A line device over it: at connection, start() and configureLine(); each received segment
// through receive(), its data into the receive queue; each write through send(); a flush of
// the receive or transmit queue as purge(); after each of these, appendOutputTo() the
// socket's send buffer (replies, commands and data in the order they arose), and takeEvents()
// into the trace.
//
// The data path, both ways:
// - a data byte 255 travels as IAC IAC and is undoubled on the way in; no other byte is
//   touched: no CR NUL or CR LF rewriting, whether or not the server agreed to BINARY, so
//   every byte value crosses as it is;
// - a Telnet sequence (IAC IAC, a 3-byte WILL/WONT/DO/DONT, IAC SB ... IAC SE with IAC IAC
//   inside) may be split across segments at any byte: the state persists between calls;
// - Telnet commands and subnegotiations are never data: option requests in the middle of a
//   packet are answered and taken out, the packet's bytes joined around them.
//
// The com-port commands are sent once the server agreed to COM-PORT-OPTION (its DO, which
// ser2net sends unasked); those given before wait for that answer and go out with it, and are
// dropped (kComPortHeldBack events) if the server refuses. None waits for its own answer:
// ser2net on a pseudo-terminal never answers SET-CONTROL for DTR or RTS. Data never waits,
// so a purge() given before the answer reaches the server after data sent later. A server's
// FLOWCONTROL-SUSPEND is only an event: this line has no flow control to honour it with.
class Rfc2217Session {
 public:
  enum class PurgeTarget { kReceive, kTransmit, kBoth };

  // The opening negotiation: WILL COM-PORT-OPTION, WILL and DO BINARY, WILL and DO
  // SUPPRESS-GO-AHEAD. Once, when the connection is made.
  void start();

  // Decodes one received segment: its data bytes are appended to `data`; answers to the
  // server's requests go to the output; negotiation, com-port answers and notifications
  // (NOTIFY-LINESTATE, NOTIFY-MODEMSTATE) become events, never data.
  void receive(std::span<const std::uint8_t> segment, std::vector<std::uint8_t>& data);

  // Queues line data for the server, each 255 doubled.
  void send(std::span<const std::uint8_t> data);

  // The line's settings: SET-BAUDRATE `speed`, SET-DATASIZE 8, SET-PARITY NONE,
  // SET-STOPSIZE 1, SET-CONTROL for no flow control outbound and inbound, DTR on, RTS on.
  void configureLine(std::uint32_t speed);
  // PURGE-DATA: the server empties its receive buffer (bytes from the serial line not yet
  // sent here: what a flush of the receive queue drops), its transmit buffer (bytes for the
  // line not yet sent on it: a flush of the transmit queue), or both.
  void purge(PurgeTarget target);

  // Moves everything queued for the socket onto the end of `socketBuffer`.
  void appendOutputTo(std::vector<std::uint8_t>& socketBuffer);
  bool hasOutput() const { return !output_.empty(); }

  // The speed the server said is in force, from its last SET-BAUDRATE answer (one of 0 says
  // nothing and changes nothing); empty until one came. ser2net answers with what it set on
  // the device.
  std::optional<std::uint32_t> speedInForce() const { return speedInForce_; }
  // Whether the server agreed to COM-PORT-OPTION, refused it, or has not answered yet.
  bool comPortAgreed() const;
  bool comPortRefused() const;
  // The last NOTIFY-MODEMSTATE value; empty until one came.
  std::optional<std::uint8_t> modemState() const { return modemState_; }

  // The events since the last call, oldest first. They pile up until taken: a line device
  // takes them after each call that may add some.
  std::vector<TelnetEvent> takeEvents();

  const TelnetNegotiation& negotiation() const { return negotiation_; }

 private:
  enum class Reading : std::uint8_t {
    kData,
    kCommand,               // after IAC
    kOptionOf,              // after IAC WILL/WONT/DO/DONT: the option comes next
    kSubnegotiationOption,  // after IAC SB
    kSubnegotiation,        // inside IAC SB option ... , collecting
    kSubnegotiationIac,     // IAC inside a subnegotiation
  };

  void readCommand(std::uint8_t byte, std::vector<std::uint8_t>& data);
  void readSubnegotiationIac(std::uint8_t byte, std::vector<std::uint8_t>& data);
  void collect(std::uint8_t byte);
  void endSubnegotiation();
  void takeComPortMessage(std::span<const std::uint8_t> message);
  void takeAnswer(std::uint8_t code, std::span<const std::uint8_t> value);
  void sendComPortCommand(std::uint8_t code, std::uint32_t value, std::size_t valueBytes);
  // Once the server answered our WILL COM-PORT-OPTION: the held commands go out, or are
  // dropped.
  void settleComPortIfAnswered();
  void ignore(std::string what, std::uint8_t code = 0);

  TelnetNegotiation negotiation_;
  Reading reading_ = Reading::kData;
  std::uint8_t verb_ = 0;
  std::uint8_t subnegotiationOption_ = 0;
  std::vector<std::uint8_t> subnegotiation_;
  bool subnegotiationTooLong_ = false;

  std::vector<std::uint8_t> output_;
  // Com-port commands given before the server answered WILL COM-PORT-OPTION.
  std::vector<std::uint8_t> heldCommands_;
  std::vector<TelnetEvent> heldEvents_;
  bool started_ = false;
  bool comPortSettled_ = false;

  std::optional<std::uint32_t> speedInForce_;
  std::optional<std::uint8_t> modemState_;
  std::vector<TelnetEvent> events_;
};

}  // namespace paxlnk
