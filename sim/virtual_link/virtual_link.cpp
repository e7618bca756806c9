/*
 * Simulates a serial line as an event loop: runUntil takes the earliest of the next outgoing byte,
 * handover, line loss or queued event, moves the clock there and acts on it. What the port writes
 * goes through outgoing_ to the terminal; the terminal's bytes go into wire_, are grouped by the
 * handover model and land in arrived_ for the port to read. Port and Clock work on the link's own
 * state, so they must not outlive it. Bytes move only inside a wait or a sleep, so a caller has to
 * wait before it can read an answer.
 */
#include "sim/virtual_link/virtual_link.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "serial/serial_services.h"
#include "sim/port_hardware.h"

namespace paxlnk::sim {
namespace {

constexpr long kLooksWithoutWaitLimit = 1'000'000;
constexpr long kOfferedSpeeds[] = {110,  150,  300,   600,   1200,  2400,
                                   4800, 9600, 19200, 38400, 57600, 115200};

bool offered(long speed) {
  return std::find(std::begin(kOfferedSpeeds), std::end(kOfferedSpeeds), speed) !=
         std::end(kOfferedSpeeds);
}

}  // namespace

// The computer's side of the line, as the services hold it while the port is open.
class VirtualLink::Port final : public LineDevice {
 public:
  explicit Port(VirtualLink& link) : link_(link) { link_.open_ = true; }
  // Closed: what was still on its way out, and what was not read, is gone.
  ~Port() override {
    link_.open_ = false;
    link_.outgoing_.clear();
    link_.arrived_.clear();
  }
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  const std::string& name() const override { return name_; }

  // The line runs at the offered speeds, 8N1 only.
  bool configure(long speed, int parity, int dataBits, int stopBits) override {
    const bool speedTaken = offered(speed);
    if (speedTaken) link_.speed_ = speed;
    return speedTaken && parity == 0 && dataBits == 8 && stopBits == 1;
  }
  long speed() const override { return link_.speed_; }
  LineTiming timing() const override {
    return {link_.kind_, link_.byteTime() * 1000, holdBack() * 1000};
  }

  TransferResult read(std::span<std::uint8_t> room) override {
    link_.countLook();
    // Bytes already handed over stay readable after a hang-up; once they are gone, {0, 0} marks
    // the end of the line, while {0, EAGAIN} means nothing has come yet.
    if (link_.arrived_.empty()) return {0, link_.hungUp_ ? 0 : EAGAIN};
    const std::size_t count = std::min(room.size(), link_.arrived_.size());
    std::copy_n(link_.arrived_.begin(), count, room.begin());
    link_.arrived_.erase(link_.arrived_.begin(),
                         link_.arrived_.begin() + static_cast<std::ptrdiff_t>(count));
    return {count, 0};
  }

  TransferResult write(std::span<const std::uint8_t> bytes) override {
    if (link_.lineGone_) return {bytes.size(), 0};  // into a line that takes nothing
    // outgoing_ never grows past kBufferBytes, so the subtraction cannot wrap; a write larger than
    // the room is taken in part.
    const std::size_t count = std::min(bytes.size(), kBufferBytes - link_.outgoing_.size());
    if (count == 0) return {0, EAGAIN};
    for (std::size_t i = 0; i < count; ++i) {
      // A byte starts when the one before it has left. At 9600 a byte takes 1042 microseconds, so
      // two written at time 0 on an idle line arrive at 1042 and 2084.
      const Micros arrival = std::max(link_.now(), link_.outgoingLineFreeAt_) + link_.byteTime();
      link_.outgoing_.push_back({arrival, bytes[i]});
      link_.outgoingLineFreeAt_ = arrival;
    }
    return {count, 0};
  }

  std::size_t outputQueued() const override {
    link_.countLook();
    return link_.outgoing_.size();
  }
  void discardInput() override { link_.arrived_.clear(); }
  void discardOutput() override {
    link_.outgoing_.clear();
    link_.outgoingLineFreeAt_ = link_.now();
  }

  LineEvents wait(int extraFd, bool wantRoom, std::int64_t until) override {
    ++link_.waits_;
    LineEvents events;
    if (!link_.arrived_.empty() || link_.hungUp_) {
      events.input = true;
      return events;
    }
    if (wantRoom && link_.outgoing_.size() < kBufferBytes) {
      events.room = true;
      return events;
    }
    const Micros end = microsAtOrAfter(until);
    const std::optional<Micros> endOrKey = link_.endWithKeys(end, extraFd);
    if (!endOrKey) {
      events.extraFd = true;
      return events;
    }
    const RunEnd ran = link_.runUntil(*endOrKey, true, wantRoom);
    events.input = ran.input;
    events.room = ran.room;
    const bool endedByNothing = !ran.input && !ran.room;
    events.extraFd = endedByNothing && *endOrKey < end;  // the key's time came
    // A key due exactly at the deadline counts as a timeout, not as a key.
    events.timedOut = endedByNothing && *endOrKey == end;
    return events;
  }

  bool waitUntilSent(std::int64_t deadline) override {
    ++link_.waits_;
    if (!link_.outgoing_.empty()) {
      link_.runUntil(std::min(microsAtOrAfter(deadline), link_.outgoing_.back().time), false,
                     false);
    }
    return link_.outgoing_.empty();
  }

  std::vector<std::string> notices() const override { return {}; }
  std::string failure() const override { return {}; }
  std::vector<std::string> takeEvents() override { return {}; }

 private:
  // How long the port may hold a byte back before handing it over.
  Micros holdBack() const {
    const Handover& handover = link_.handover_;
    const bool holds =
        handover.kind == Handover::Kind::Adapter || handover.kind == Handover::Kind::Segments;
    return holds ? handover.period : 0;
  }

  VirtualLink& link_;
  const std::string name_ = "COM1";
};

VirtualLink::~VirtualLink() = default;

std::int64_t VirtualLink::Clock::now() const {
  // Reading the clock counts as a look, so a loop that polls only the time also reaches the limit.
  link_.countLook();
  return link_.clock_.now() * 1000;
}

void VirtualLink::Clock::sleepUntil(std::int64_t when, int extraFd) {
  ++link_.waits_;
  if (const std::optional<Micros> end = link_.endWithKeys(microsAtOrAfter(when), extraFd)) {
    link_.runUntil(*end, false, false);
  }
}

// Rounds up so that a wait does not end before its deadline: 1000 ns gives 1 microsecond, 1001 ns
// gives 2.
Micros VirtualLink::microsAtOrAfter(std::int64_t nanoseconds) {
  return (nanoseconds + 999) / 1000;
}

// At 19200, 520.8 becomes 521 microseconds. configure stores only speeds from the table, which
// keeps the divisor above zero.
Micros VirtualLink::byteTime() const {
  // Start bit, 8 data bits, stop bit, rounded up to whole microseconds.
  return (10 * kMicrosPerSecond + speed_ - 1) / speed_;
}

std::string VirtualLink::lineName(int port) const {
  return "COM" + std::to_string(port + 1);
}

std::unique_ptr<LineDevice> VirtualLink::open(int port, LineOpenFailure& failure) {
  if (port != kPort) {
    failure = {SWCNOPORT, lineName(port) + ": no such port on the virtual link"};
    return nullptr;
  }
  if (open_) {
    failure = {SWCPORTINUSE, lineName(port) + ": already open"};
    return nullptr;
  }
  if (lineGone_) {
    failure = {SWCNOPORT, lineName(port) + ": the line is gone"};
    return nullptr;
  }
  hungUp_ = false;  // a new port on the line as it is now
  return std::make_unique<Port>(*this);
}

void VirtualLink::countLook() const {
  if (++looksWithoutWait_ > kLooksWithoutWaitLimit) {
    looksWithoutWait_ = 0;
    throw std::runtime_error("the program polled the link a million times without waiting");
  }
}

void VirtualLink::loseLineAt(Micros when, bool reported) {
  lossAt_ = when;
  lossReported_ = reported;
  if (when <= now()) loseLine();
}

// arrived_ and events_ are kept: the port can still read what it was given, and the terminal's
// timers run on, though terminalSends sends nothing while the line is gone.
void VirtualLink::loseLine() {
  lineGone_ = true;
  hungUp_ = lossReported_;
  lossAt_.reset();
  wire_.clear();
  outgoing_.clear();
}

void VirtualLink::restoreLine() {
  lineGone_ = false;
  lossAt_.reset();
}

void VirtualLink::detachTerminal() {
  terminal_ = nullptr;
  // Queued events may hold pointers to the terminal, so they have to go before it does.
  events_.clear();
  lossReported_ = false;
  loseLine();
}

void VirtualLink::at(Micros when, std::function<void(VirtualLink&)> event) {
  // A time already past becomes now; the multimap keeps events of equal time in insertion order.
  events_.emplace(std::max(when, now()), std::move(event));
}

void VirtualLink::terminalSends(std::string_view bytes, Micros start) {
  if (lineGone_) return;
  // Starting no earlier than the last byte's end keeps the times in wire_ in ascending order,
  // which inBy and the handover models rely on.
  Micros time = std::max({start, incomingLineFreeAt_, clock_.now()});
  for (unsigned char byte : bytes) {
    time += byteTime();
    wire_.push_back({time, byte});
  }
  incomingLineFreeAt_ = time;
}

std::string VirtualLink::sentBy(Side side) const {
  std::string bytes;
  for (const LineByte& entry : transcript_) {
    if (entry.from == side) bytes.push_back(static_cast<char>(entry.byte));
  }
  return bytes;
}

void VirtualLink::moveTo(Micros time) {
  // Only real progress clears the count: a wait that ends at once does not, so a loop of such
  // waits with looks between them still reaches the limit.
  if (time > clock_.now()) looksWithoutWait_ = 0;
  clock_.advanceTo(time);
}

std::optional<Micros> VirtualLink::endWithKeys(Micros until, int extraFd) const {
  if (keyboard_ == nullptr || extraFd != ScriptedKeyboard::kDescriptor) return until;
  const std::optional<Micros> key = keyboard_->nextKeyTime();
  if (!key) return until;
  if (*key <= now()) return std::nullopt;
  return std::min(until, *key);
}

std::size_t VirtualLink::inBy(Micros when) const {
  std::size_t count = 0;
  while (count < wire_.size() && wire_[count].time <= when) ++count;
  return count;
}

std::optional<VirtualLink::Delivery> VirtualLink::fifoDelivery() const {
  // The FIFO fills byte by byte until it reaches its trigger level or stays quiet too long.
  const std::size_t trigger = std::max<std::size_t>(1, handover_.bytes);
  const Micros quiet = static_cast<Micros>(kFifoQuietBytes) * byteTime();
  const std::size_t fill = std::min(wire_.size(), trigger);
  // Looks for the first gap that ends a group. With a quiet time of 2084 and a trigger of 4, bytes
  // at 521, 1042 and 5000 give two bytes at 3126; a byte exactly at quietEnd belongs to the next
  // group.
  for (std::size_t held = 1; held < fill; ++held) {
    const Micros quietEnd = wire_[held - 1].time + quiet;
    if (wire_[held].time >= quietEnd) return Delivery{held, quietEnd};
  }
  if (fill == trigger) return Delivery{fill, wire_[fill - 1].time};
  // Fewer bytes than the trigger: this is a forecast, worked out anew at each step of the run,
  // since another byte may yet be sent.
  return Delivery{fill, wire_[fill - 1].time + quiet};
}

std::optional<VirtualLink::Delivery> VirtualLink::adapterDelivery() const {
  // The latency timer runs out every period from the adapter's last send; a full USB packet
  // goes at once.
  const Micros period = std::max<Micros>(1, handover_.period);
  const Micros first = wire_.front().time;
  // The first timer expiry at or after the first byte. With phase 1000, period 16000 and a byte at
  // 20000, the division rounds 1.19 up to 2 periods, giving 33000.
  const Micros timeout =
      adapterPhase_ + std::max<Micros>(0, first - adapterPhase_ + period - 1) / period * period;
  if (wire_.size() >= kAdapterPacketBytes && wire_[kAdapterPacketBytes - 1].time <= timeout) {
    return Delivery{kAdapterPacketBytes, wire_[kAdapterPacketBytes - 1].time};
  }
  return Delivery{inBy(timeout), timeout};
}

std::optional<VirtualLink::Delivery> VirtualLink::segmentDelivery() const {
  const Micros sendAt = wire_.front().time + handover_.period;
  const std::size_t largest = std::max<std::size_t>(1, handover_.bytes);
  // Bytes beyond `largest` stay on the wire and are timed from the first of them: with period
  // 10000, largest 4 and six bytes at 521, 1042 and so on to 3126, four go at 10521 and two at
  // 12605.
  return Delivery{std::min(inBy(sendAt), largest), sendAt};
}

std::optional<VirtualLink::Delivery> VirtualLink::nextDelivery() const {
  if (wire_.empty()) return std::nullopt;
  switch (handover_.kind) {
    case Handover::Kind::EachByte:
      return Delivery{1, wire_.front().time};
    case Handover::Kind::Fifo:
      return fifoDelivery();
    case Handover::Kind::Adapter:
      return adapterDelivery();
    case Handover::Kind::Segments:
      return segmentDelivery();
  }
  return std::nullopt;
}

void VirtualLink::deliver(const Delivery& delivery) {
  for (std::size_t i = 0; i < delivery.count && !wire_.empty(); ++i) {
    const unsigned char byte = wire_.front().byte;
    wire_.pop_front();
    // Lost bytes leave the wire as well and, when a transcript is kept, appear in it marked as
    // lost.
    const bool lost = !open_ || arrived_.size() >= kBufferBytes;
    if (keepTranscript_) transcript_.push_back({delivery.at, Side::Terminal, byte, lost});
    if (!lost) arrived_.push_back(byte);
  }
  if (handover_.kind == Handover::Kind::Adapter) adapterPhase_ = delivery.at;
}

std::optional<Micros> VirtualLink::nextLineEvent() const {
  std::optional<Micros> next;
  const auto earlier = [&next](Micros time) {
    if (!next || time < *next) next = time;
  };
  if (!outgoing_.empty()) earlier(outgoing_.front().time);
  if (const std::optional<Delivery> delivery = nextDelivery()) earlier(delivery->at);
  if (lossAt_ && (!next || *lossAt_ <= *next)) next = lossAt_;
  if (!events_.empty()) earlier(events_.begin()->first);
  return next;
}

VirtualLink::RunEnd VirtualLink::runUntil(Micros until, bool stopAtInput, bool stopAtRoom) {
  for (;;) {
    // A port that hangs up wakes its waiter (also when the terminal's side went away in the
    // middle of a step); a merely silent one does not.
    if (stopAtInput && hungUp_) return {true, false};
    const std::optional<Micros> next = nextLineEvent();
    if (!next || *next > until) break;
    moveTo(*next);
    // At equal times a loss goes first, then queued events, then the computer's byte, then a
    // handover. So a countdown due at the very moment a read's last byte arrives runs before that
    // byte.
    if (!events_.empty() && events_.begin()->first == *next && (!lossAt_ || *lossAt_ != *next)) {
      // Taken out of the map before the call, because the event may add events or clear them all.
      auto event = std::move(events_.begin()->second);
      events_.erase(events_.begin());
      event(*this);
      continue;
    }
    if (lossAt_ && *lossAt_ == *next) {
      loseLine();
      continue;
    }
    if (!outgoing_.empty() && outgoing_.front().time == *next) {
      const unsigned char byte = outgoing_.front().byte;
      // Popped before the terminal hears it, since its reaction may lose the line and clear
      // outgoing_.
      outgoing_.pop_front();
      if (keepTranscript_) transcript_.push_back({*next, Side::Computer, byte});
      if (terminal_ != nullptr) terminal_->fromComputer(*this, byte);
      if (stopAtRoom && outgoing_.size() < kBufferBytes) return {false, true};
      continue;
    }
    deliver(*nextDelivery());
    // Bytes handed over together (a burst) are all there by the time the waiter looks.
    if (stopAtInput && !arrived_.empty()) return {true, false};
  }
  // Time reaches the end even when nothing was left to happen, so a wait on a silent line runs its
  // full length.
  moveTo(until);
  return {};
}

}  // namespace paxlnk::sim
