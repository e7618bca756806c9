#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "serial/network/telnet_event.h"

namespace paxlnk {

// The Telnet option negotiation of an RFC 2217 client (RFC 854, 855, 1143's way of keeping
// the state of each option), as a table of states fed with the server's WILL, WONT, DO and
// DONT.
//
// What it asks for, at start(): WILL COM-PORT-OPTION, WILL and DO BINARY, WILL and DO
// SUPPRESS-GO-AHEAD. What it accepts when the server asks: the same options (and the
// server's own COM-PORT-OPTION). Everything else is refused: ECHO above all (ser2net offers
// WILL ECHO; a server that echoed would feed the computer its own answers), and every option
// it does not know, with DONT or WONT.
//
// The promises, which keep two programs from answering each other for ever:
// - a command that confirms the state an option is in already is never answered (RFC 854's
//   rule against negotiation loops): a repeated DO SUPPRESS-GO-AHEAD, a DONT ECHO while we do
//   not echo;
// - an answer to a request of ours (WILL after our DO) completes it and is not answered;
// - a refusal is sent once for each option and side: TCP delivered it, so the same request
//   again is a loop starting, and it is left unanswered;
// - a request the server takes back (WONT after it did) is acknowledged once (DONT).
// BINARY changes nothing in how data is read or written (no CR NUL or CR LF rewriting in
// either state), so its outcome only shows in the trace.
class TelnetNegotiation {
 public:
  // Whose option: ours (we say WILL/WONT, the server DO/DONT), or the server's.
  enum class Side { kOurs, kServers };

  // Appends our requests to `out` as Telnet commands and records each as an event.
  void start(std::vector<std::uint8_t>& out, std::vector<TelnetEvent>& events);
  // Takes one received `verb` (WILL, WONT, DO, DONT) about `option`; appends the answer, if
  // one is due, to `out`; records what came and what went as events.
  void receive(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& out,
               std::vector<TelnetEvent>& events);

  // Whether the option is in force on that side now.
  bool enabled(Side side, std::uint8_t option) const;
  // Whether a request of ours for the option still waits for the server's answer.
  bool awaitingAnswer(Side side, std::uint8_t option) const;

 private:
  enum class State : std::uint8_t { kOff, kOn, kAsked };
  struct Option {
    State state = State::kOff;
    bool refused = false;  // a refusal went out already
  };
  using Options = std::array<Option, 256>;

  Options& side(Side which) { return which == Side::kOurs ? ours_ : servers_; }
  const Options& side(Side which) const { return which == Side::kOurs ? ours_ : servers_; }
  void ask(Side which, std::uint8_t option, std::vector<std::uint8_t>& out,
           std::vector<TelnetEvent>& events);
  // A request to turn the option on (WILL for the server's side, DO for ours).
  void onRequest(Side which, std::uint8_t option, std::vector<std::uint8_t>& out,
                 std::vector<TelnetEvent>& events);
  // A refusal, or an option being turned off (WONT for the server's side, DONT for ours).
  void onRefusal(Side which, std::uint8_t option, std::vector<std::uint8_t>& out,
                 std::vector<TelnetEvent>& events);

  Options ours_{};
  Options servers_{};
};

}  // namespace paxlnk
