/*
 * Runs the option negotiation as two tables of per-option states, one for each side, which change
 * as requests go out and commands come in. start() marks its options as asked for and appends the
 * requests; from then on the server drives everything through receive(), which turns a verb into a
 * side and a direction and hands over to onRequest() or onRefusal(). Commands are only appended to
 * the caller's `out`, so the caller has to write them to the connection.
 */
#include "serial/network/telnet_negotiation.h"

#include "serial/network/telnet_codes.h"

namespace paxlnk {
namespace {

using namespace telnet;
using Side = TelnetNegotiation::Side;

// The options this client runs with, on both sides. The server's COM-PORT-OPTION is
// accepted when offered: RFC 2217 lets either side send SIGNATURE, and agreeing costs nothing.
bool wanted(std::uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead || option == kComPortOption;
}

std::uint8_t yesVerb(Side side) {
  return side == Side::kOurs ? kWill : kDo;
}
std::uint8_t noVerb(Side side) {
  return side == Side::kOurs ? kWont : kDont;
}

void send(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& out,
          std::vector<TelnetEvent>& events) {
  out.insert(out.end(), {kIac, verb, option});
  events.push_back(TelnetEvent::negotiation(TelnetEvent::Kind::kNegotiationSent, verb, option));
}

}  // namespace

void TelnetNegotiation::start(std::vector<std::uint8_t>& out, std::vector<TelnetEvent>& events) {
  ask(Side::kOurs, kComPortOption, out, events);
  ask(Side::kOurs, kBinary, out, events);
  ask(Side::kServers, kBinary, out, events);
  ask(Side::kOurs, kSuppressGoAhead, out, events);
  ask(Side::kServers, kSuppressGoAhead, out, events);
}

void TelnetNegotiation::ask(Side which, std::uint8_t option, std::vector<std::uint8_t>& out,
                            std::vector<TelnetEvent>& events) {
  Option& entry = side(which)[option];
  // Only an option that is off is asked for, so a second start() sends nothing for one that is in
  // force or still waits for its answer.
  if (entry.state != State::kOff) return;
  entry.state = State::kAsked;
  send(yesVerb(which), option, out, events);
}

void TelnetNegotiation::receive(std::uint8_t verb, std::uint8_t option,
                                std::vector<std::uint8_t>& out, std::vector<TelnetEvent>& events) {
  events.push_back(TelnetEvent::negotiation(TelnetEvent::Kind::kNegotiationReceived, verb, option));
  // WILL and WONT speak of the server's own options, DO and DONT of ours. Any other verb is
  // recorded but changes no state and gets no answer.
  switch (verb) {
    case kWill:
      onRequest(Side::kServers, option, out, events);
      break;
    case kWont:
      onRefusal(Side::kServers, option, out, events);
      break;
    case kDo:
      onRequest(Side::kOurs, option, out, events);
      break;
    case kDont:
      onRefusal(Side::kOurs, option, out, events);
      break;
  }
}

void TelnetNegotiation::onRequest(Side which, std::uint8_t option, std::vector<std::uint8_t>& out,
                                  std::vector<TelnetEvent>& events) {
  Option& entry = side(which)[option];
  switch (entry.state) {
    case State::kOn:  // in force already: answering would start a loop
      return;
    // For example, start() sends WILL BINARY and leaves it at kAsked; the server's DO BINARY
    // arrives here and puts it in force with nothing sent.
    case State::kAsked:  // the answer to our request
      entry.state = State::kOn;
      return;
    case State::kOff:
      // A wanted option is agreed to at once. Any other stays off: a first WILL ECHO gets DONT
      // ECHO, and `refused` keeps a second one silent.
      if (wanted(option)) {
        entry.state = State::kOn;
        send(yesVerb(which), option, out, events);
      } else if (!entry.refused) {
        entry.refused = true;
        send(noVerb(which), option, out, events);
      }
      return;
  }
}

void TelnetNegotiation::onRefusal(Side which, std::uint8_t option, std::vector<std::uint8_t>& out,
                                  std::vector<TelnetEvent>& events) {
  Option& entry = side(which)[option];
  switch (entry.state) {
    case State::kOff:  // off already: nothing to confirm
      return;
    // `refused` stays as it was, since it notes refusals of ours. A later offer from the server
    // can still turn a wanted option on through the kOff case of onRequest().
    case State::kAsked:  // our request refused
      entry.state = State::kOff;
      return;
    case State::kOn:  // turned off: acknowledged, as the option must be
      entry.state = State::kOff;
      send(noVerb(which), option, out, events);
      return;
  }
}

bool TelnetNegotiation::enabled(Side which, std::uint8_t option) const {
  return side(which)[option].state == State::kOn;
}

bool TelnetNegotiation::awaitingAnswer(Side which, std::uint8_t option) const {
  return side(which)[option].state == State::kAsked;
}

}  // namespace paxlnk
