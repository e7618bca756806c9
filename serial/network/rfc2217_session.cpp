/*
 * Splits what the server sends into line data and Telnet commands, one byte of state at a time,
 * and builds the bytes that go back. The parsing state lives in members between receive() calls,
 * so a command may be cut anywhere by a segment's end. Replies, outgoing data and com-port
 * commands gather in one output buffer until appendOutputTo() hands them over, and what happened
 * gathers as events until takeEvents(). Com-port commands issued before COM-PORT-OPTION is settled
 * are held, then released or dropped together.
 */
#include "serial/network/rfc2217_session.h"

#include <algorithm>
#include <string>
#include <utility>

#include "serial/network/telnet_codes.h"

namespace paxlnk {
namespace {

using namespace telnet;
using Side = TelnetNegotiation::Side;

// The longest subnegotiation kept: a com-port answer is at most 6 bytes, a signature a line of
// text. A longer one is dropped whole, so that a server that never ends one costs no memory.
constexpr std::size_t kLongestSubnegotiation = 256;

// Reads the first four bytes, most significant first: 00 01 C2 00 gives 115200. The caller must
// have checked that four are there. Each byte is widened before its shift, so a high first byte
// cannot overflow a signed int.
std::uint32_t networkOrderValue(std::span<const std::uint8_t> bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

std::uint8_t purgeValue(Rfc2217Session::PurgeTarget target) {
  switch (target) {
    case Rfc2217Session::PurgeTarget::kReceive:
      return comport::kPurgeReceive;
    case Rfc2217Session::PurgeTarget::kTransmit:
      return comport::kPurgeTransmit;
    case Rfc2217Session::PurgeTarget::kBoth:
      break;
  }
  return comport::kPurgeBoth;
}

}  // namespace

// The flag is set first because settleComPortIfAnswered() does nothing while it is false; com-port
// commands given before this call therefore stay held.
void Rfc2217Session::start() {
  started_ = true;
  negotiation_.start(output_, events_);
  settleComPortIfAnswered();
}

void Rfc2217Session::receive(std::span<const std::uint8_t> segment,
                             std::vector<std::uint8_t>& data) {
  const std::uint8_t* next = segment.data();
  const std::uint8_t* const end = next + segment.size();
  while (next < end) {
    if (reading_ == Reading::kData) {
      // Data comes in runs between commands: each run is copied whole.
      const std::uint8_t* iac = std::find(next, end, kIac);
      data.insert(data.end(), next, iac);
      if (iac == end) return;
      // This state outlasts the segment. With 41 FF in one segment and FF in the next, 41 is
      // delivered now and the second FF completes a doubled 255, delivered as a single data byte
      // by the next call.
      reading_ = Reading::kCommand;
      next = iac + 1;
      continue;
    }
    const std::uint8_t byte = *next++;
    switch (reading_) {
      case Reading::kData:
        break;
      case Reading::kCommand:
        readCommand(byte, data);
        break;
      case Reading::kOptionOf:
        reading_ = Reading::kData;
        negotiation_.receive(verb_, byte, output_, events_);
        // Checked after each option verb, since any of them may be the answer the held commands
        // wait for. Coming after the negotiation's own handling, it puts those commands behind
        // whatever reply that queued.
        settleComPortIfAnswered();
        break;
      case Reading::kSubnegotiationOption:
        subnegotiationOption_ = byte;
        // A subnegotiation that was cut short leaves its bytes behind, so buffer and flag are
        // reset at the start of each new one.
        subnegotiation_.clear();
        subnegotiationTooLong_ = false;
        reading_ = Reading::kSubnegotiation;
        break;
      case Reading::kSubnegotiation:
        if (byte == kIac) {
          reading_ = Reading::kSubnegotiationIac;
        } else {
          collect(byte);
        }
        break;
      case Reading::kSubnegotiationIac:
        readSubnegotiationIac(byte, data);
        break;
    }
  }
}

void Rfc2217Session::readCommand(std::uint8_t byte, std::vector<std::uint8_t>& data) {
  // Data is the default next state, right for commands that end with this byte; the cases that
  // expect more bytes override it.
  reading_ = Reading::kData;
  switch (byte) {
    case kIac:
      data.push_back(kIac);
      return;
    case kWill:
    case kWont:
    case kDo:
    case kDont:
      verb_ = byte;
      reading_ = Reading::kOptionOf;
      return;
    case kSb:
      reading_ = Reading::kSubnegotiationOption;
      return;
    case kSe:
      ignore("SE outside a subnegotiation");
      return;
  }
  // With the cases above gone, what remains over SE are the plain two-byte commands, 241 to 249.
  // Lower values are no commands: both bytes are dropped from the data and only an event tells of
  // them.
  if (byte > kSe) {
    events_.push_back(TelnetEvent::comPort(TelnetEvent::Kind::kCommand, byte));
  } else {
    ignore("IAC followed by " + std::to_string(byte), byte);
  }
}

void Rfc2217Session::readSubnegotiationIac(std::uint8_t byte, std::vector<std::uint8_t>& data) {
  if (byte == kIac) {
    collect(kIac);
    reading_ = Reading::kSubnegotiation;
  } else if (byte == kSe) {
    reading_ = Reading::kData;
    endSubnegotiation();
  } else {
    // A command inside a subnegotiation ends it unfinished; the command itself still counts,
    // so that a server's sloppy message cannot swallow the data after it.
    ignore("a subnegotiation cut short by a Telnet command", subnegotiationOption_);
    readCommand(byte, data);
  }
}

// The 257th byte is not stored but marks the message as too long; reading goes on to its end, so
// the bytes beyond the limit do not spill into the line's data.
void Rfc2217Session::collect(std::uint8_t byte) {
  if (subnegotiation_.size() < kLongestSubnegotiation) {
    subnegotiation_.push_back(byte);
  } else {
    subnegotiationTooLong_ = true;
  }
}

void Rfc2217Session::endSubnegotiation() {
  // Tested before the option, so that a truncated message is never parsed as a com-port answer.
  if (subnegotiationTooLong_) {
    ignore("a subnegotiation longer than " + std::to_string(kLongestSubnegotiation) + " bytes",
           subnegotiationOption_);
  } else if (subnegotiationOption_ != kComPortOption) {
    ignore("a subnegotiation of option " + std::to_string(subnegotiationOption_),
           subnegotiationOption_);
  } else {
    takeComPortMessage(subnegotiation_);
  }
}

void Rfc2217Session::takeComPortMessage(std::span<const std::uint8_t> message) {
  if (message.empty()) {
    ignore("an empty COM-PORT-OPTION subnegotiation", kComPortOption);
    return;
  }
  const std::uint8_t code = message[0];
  // A server answers with the client's command code plus the offset: SET-BAUDRATE, 1, comes back
  // as 101. Taking the offset off lets takeAnswer() compare with the same constants that the
  // commands use.
  if (code >= comport::kServerCodeOffset &&
      code <= comport::kServerCodeOffset + comport::kPurgeData) {
    takeAnswer(static_cast<std::uint8_t>(code - comport::kServerCodeOffset), message.subspan(1));
  } else {
    // A client's command code from the server (a SIGNATURE request among them), or a code
    // nobody defined: nothing this client acts on.
    ignore("COM-PORT-OPTION code " + std::to_string(code) + " from the server", code);
  }
}

void Rfc2217Session::takeAnswer(std::uint8_t code, std::span<const std::uint8_t> value) {
  using Kind = TelnetEvent::Kind;
  // Signature and flow-control messages are handled before the length check below, because they
  // are valid without any value byte.
  if (code == comport::kSignature) {
    events_.push_back(
        TelnetEvent::comPort(Kind::kSignature, code, 0, std::string(value.begin(), value.end())));
    return;
  }
  if (code == comport::kFlowControlSuspend || code == comport::kFlowControlResume) {
    events_.push_back(TelnetEvent::comPort(Kind::kFlowControl, code,
                                           code == comport::kFlowControlSuspend ? 1u : 0u));
    return;
  }
  const std::size_t needed = code == comport::kSetBaudRate ? 4 : 1;
  if (value.size() < needed) {
    ignore("a com-port answer with " + std::to_string(value.size()) + " value bytes", code);
    return;
  }
  if (code == comport::kSetBaudRate) {
    // Some servers send a longer value; its first four bytes are the speed.
    const std::uint32_t speed = networkOrderValue(value);
    // A zero speed is reported as an event but does not replace the last speed known.
    if (speed != 0) speedInForce_ = speed;
    events_.push_back(TelnetEvent::comPort(Kind::kComPortAnswer, code, speed));
  } else if (code == comport::kNotifyLineState) {
    events_.push_back(TelnetEvent::comPort(Kind::kLineState, code, value[0]));
  } else if (code == comport::kNotifyModemState) {
    modemState_ = value[0];
    events_.push_back(TelnetEvent::comPort(Kind::kModemState, code, value[0]));
  } else {
    events_.push_back(TelnetEvent::comPort(Kind::kComPortAnswer, code, value[0]));
  }
}

// Doubles each 255 so that the server does not take it for a command: 01 FF 02 goes out as 01 FF
// FF 02. Unlike com-port commands, data is not held until the negotiation settles.
void Rfc2217Session::send(std::span<const std::uint8_t> data) {
  const std::uint8_t* next = data.data();
  const std::uint8_t* const end = next + data.size();
  while (true) {
    const std::uint8_t* iac = std::find(next, end, kIac);
    output_.insert(output_.end(), next, iac);
    if (iac == end) return;
    output_.insert(output_.end(), {kIac, kIac});
    next = iac + 1;
  }
}

void Rfc2217Session::configureLine(std::uint32_t speed) {
  sendComPortCommand(comport::kSetBaudRate, speed, 4);
  sendComPortCommand(comport::kSetDataSize, comport::kDataSize8, 1);
  sendComPortCommand(comport::kSetParity, comport::kParityNone, 1);
  sendComPortCommand(comport::kSetStopSize, comport::kStopSize1, 1);
  sendComPortCommand(comport::kSetControl, comport::kNoFlowControlOutbound, 1);
  sendComPortCommand(comport::kSetControl, comport::kNoFlowControlInbound, 1);
  sendComPortCommand(comport::kSetControl, comport::kDtrOn, 1);
  sendComPortCommand(comport::kSetControl, comport::kRtsOn, 1);
}

void Rfc2217Session::purge(PurgeTarget target) {
  sendComPortCommand(comport::kPurgeData, purgeValue(target), 1);
}

// Frames one command, its value most significant byte first: speed 9600 becomes FF FA 2C 01 00 00
// 25 80 FF F0. It is then held, queued or dropped, depending on how COM-PORT-OPTION stands; the
// event's kind records which.
void Rfc2217Session::sendComPortCommand(std::uint8_t code, std::uint32_t value,
                                        std::size_t valueBytes) {
  std::vector<std::uint8_t> command = {kIac, kSb, kComPortOption, code};
  for (std::size_t i = valueBytes; i-- > 0;) {
    const auto byte = static_cast<std::uint8_t>(value >> (8 * i));
    command.push_back(byte);
    // A 255 within the value must be doubled too, or the server would read it as the start of the
    // closing IAC SE.
    if (byte == kIac) command.push_back(kIac);
  }
  command.insert(command.end(), {kIac, kSe});
  const TelnetEvent sent = TelnetEvent::comPort(TelnetEvent::Kind::kComPortSent, code, value);

  if (!comPortSettled_) {
    heldCommands_.insert(heldCommands_.end(), command.begin(), command.end());
    heldEvents_.push_back(sent);
  } else if (comPortAgreed()) {
    output_.insert(output_.end(), command.begin(), command.end());
    events_.push_back(sent);
  } else {
    events_.push_back(TelnetEvent::comPort(TelnetEvent::Kind::kComPortHeldBack, code, value));
  }
}

// Acts once, at the first call after start() that finds no answer outstanding; later calls return
// at once. The held commands then go out in the order they were given.
void Rfc2217Session::settleComPortIfAnswered() {
  if (comPortSettled_ || !started_ || negotiation_.awaitingAnswer(Side::kOurs, kComPortOption)) {
    return;
  }
  comPortSettled_ = true;
  if (comPortAgreed()) {
    output_.insert(output_.end(), heldCommands_.begin(), heldCommands_.end());
  } else {
    // The option was not agreed, so the held bytes are discarded below and their events are
    // changed to say that they were not sent.
    for (TelnetEvent& event : heldEvents_) event.kind = TelnetEvent::Kind::kComPortHeldBack;
  }
  events_.insert(events_.end(), heldEvents_.begin(), heldEvents_.end());
  heldCommands_.clear();
  heldEvents_.clear();
}

// Read from the negotiation at each call, not remembered from the moment of settling, so a later
// change of the option also decides what happens to later commands.
bool Rfc2217Session::comPortAgreed() const {
  return negotiation_.enabled(Side::kOurs, kComPortOption);
}

// False while the answer is still awaited, so silence is not taken for refusal.
bool Rfc2217Session::comPortRefused() const {
  return comPortSettled_ && !comPortAgreed();
}

void Rfc2217Session::appendOutputTo(std::vector<std::uint8_t>& socketBuffer) {
  if (socketBuffer.empty()) {
    // An empty buffer takes the bytes by swap, without a copy, and leaves its own storage for
    // reuse here. Otherwise they are appended, behind what is still unsent.
    socketBuffer.swap(output_);
  } else {
    socketBuffer.insert(socketBuffer.end(), output_.begin(), output_.end());
  }
  output_.clear();
}

std::vector<TelnetEvent> Rfc2217Session::takeEvents() {
  return std::exchange(events_, {});
}

void Rfc2217Session::ignore(std::string what, std::uint8_t code) {
  events_.push_back(TelnetEvent::comPort(TelnetEvent::Kind::kIgnored, code, 0, std::move(what)));
}

}  // namespace paxlnk
