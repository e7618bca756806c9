#include "sim/virtual_link/virtual_link.h"

#include <algorithm>
#include <stdexcept>

namespace paxlnk::sim {
namespace {

constexpr long kPollsWithoutWaitLimit = 1'000'000;
constexpr long kOfferedSpeeds[] = {110,  150,  300,   600,   1200,  2400,
                                   4800, 9600, 19200, 38400, 57600, 115200};
constexpr Micros kCloseDrainLimit = 10 * kMicrosPerSecond;

bool offered(long speed) {
  return std::find(std::begin(kOfferedSpeeds), std::end(kOfferedSpeeds), speed) !=
         std::end(kOfferedSpeeds);
}

}  // namespace

Micros VirtualLink::byteTime() const {
  // Start bit, 8 data bits, stop bit, rounded up to whole microseconds.
  return (10 * kMicrosPerSecond + speed_ - 1) / speed_;
}

void VirtualLink::loseLineAt(Micros when, std::string reason) {
  lossAt_ = when;
  lossReason_ = std::move(reason);
  if (when <= now()) loseLine();
}

void VirtualLink::loseLine() {
  lineGone_ = true;
  lineFailure_ = lossReason_;
  lossAt_.reset();
  incoming_.clear();
  outgoing_.clear();
}

void VirtualLink::restoreLine() {
  lineGone_ = false;
  lossAt_.reset();
  // The port that saw the loss is a dead one until closed; a new open gets the new line.
  if (!open_) lineFailure_.clear();
}

void VirtualLink::at(Micros when, std::function<void(VirtualLink&)> event) {
  events_.emplace(std::max(when, now()), std::move(event));
}

void VirtualLink::terminalSends(std::string_view bytes, Micros start) {
  if (lineGone_) return;
  Micros time = std::max({start, incomingLineFreeAt_, clock_.now()});
  for (unsigned char byte : bytes) {
    time += byteTime();
    const Micros handedOver =
        holdPeriod_ > 0 ? (time + holdPeriod_ - 1) / holdPeriod_ * holdPeriod_ : time;
    incoming_.push_back({handedOver, byte});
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

bool VirtualLink::timerRunning(int slot) const {
  return slot >= 0 && slot < kTimerSlots && timerEnd_[slot].has_value();
}

void VirtualLink::call(std::string_view operation, long value) {
  if (hook_) hook_(operation, value);
}

void VirtualLink::poll() {
  if (++pollsWithoutWait_ > kPollsWithoutWaitLimit) {
    pollsWithoutWait_ = 0;
    throw std::runtime_error("the program polled the link a million times without waiting");
  }
}

void VirtualLink::moveTo(Micros time) {
  if (time > clock_.now()) pollsWithoutWait_ = 0;
  clock_.advanceTo(time);
}

std::optional<Micros> VirtualLink::nextLineEvent() const {
  std::optional<Micros> next;
  if (!outgoing_.empty()) next = outgoing_.front().time;
  if (!incoming_.empty() && (!next || incoming_.front().time < *next)) {
    next = incoming_.front().time;
  }
  if (lossAt_ && (!next || *lossAt_ <= *next)) next = lossAt_;
  if (!events_.empty() && (!next || events_.begin()->first < *next)) next = events_.begin()->first;
  return next;
}

void VirtualLink::runUntil(Micros until, bool stopAtInput) {
  for (;;) {
    const std::optional<Micros> next = nextLineEvent();
    if (!next || *next > until) break;
    moveTo(*next);
    if (!events_.empty() && events_.begin()->first == *next && (!lossAt_ || *lossAt_ != *next)) {
      auto event = std::move(events_.begin()->second);
      events_.erase(events_.begin());
      event(*this);
      continue;
    }
    if (lossAt_ && *lossAt_ == *next) {
      loseLine();
      // A port that reports the loss wakes its waiter; a merely silent one does not.
      if (stopAtInput && !lineFailure_.empty()) return;
      continue;
    }
    if (!outgoing_.empty() && outgoing_.front().time == *next) {
      const unsigned char byte = outgoing_.front().byte;
      outgoing_.pop_front();
      if (keepTranscript_) transcript_.push_back({*next, Side::Computer, byte});
      if (terminal_ != nullptr) terminal_->fromComputer(*this, byte);
      continue;
    }
    const unsigned char byte = incoming_.front().byte;
    incoming_.pop_front();
    const bool lost = !open_ || received_.size() >= receiveCapacity_;
    if (keepTranscript_) transcript_.push_back({*next, Side::Terminal, byte, lost});
    if (!lost) {
      received_.push_back(byte);
      // Bytes handed over together (a burst) are all queued by the time the waiter looks.
      if (stopAtInput && (incoming_.empty() || incoming_.front().time != *next)) return;
    }
  }
  moveTo(until);
}

int VirtualLink::SWOPENCOM(int port, int rxQueueSize, int txQueueSize) {
  call("SWOPENCOM", port);
  if (port < 0 || port >= kPortCount) return SWCINVALIDPORT;
  if (port != kPort) {
    openFailures_[port] = "COM" + std::to_string(port + 1) + ": no such port on the virtual link";
    return SWCNOPORT;
  }
  if (open_) return SWCPORTINUSE;
  if (rxQueueSize < 1 || txQueueSize < 1) return SWCNOMEMORY;
  if (lineGone_) {
    openFailures_[port] = "COM1: " + (lossReason_.empty() ? "the line is gone" : lossReason_);
    return SWCNOPORT;
  }
  lineFailure_.clear();
  open_ = true;
  receiveCapacity_ = static_cast<std::size_t>(rxQueueSize);
  transmitCapacity_ = static_cast<std::size_t>(txQueueSize);
  return SWCSUCCESSFUL;
}

std::optional<int> VirtualLink::SWSETUART(int port, long speed, int parity, int dataBits,
                                          int stopBits) {
  call("SWSETUART", speed);
  if (!isOpen(port)) return std::nullopt;
  if (!offered(speed) || parity != 0 || dataBits != 8 || stopBits != 1) return SWCNOPORT;
  speed_ = speed;
  return SWCSUCCESSFUL;
}

std::optional<int> VirtualLink::SWCLOSECOM(int port, int /*options*/) {
  call("SWCLOSECOM", port);
  if (!isOpen(port)) return std::nullopt;
  // Bytes already queued leave the line first.
  if (!outgoing_.empty())
    runUntil(std::min(outgoing_.back().time, now() + kCloseDrainLimit), false);
  open_ = false;
  outgoing_.clear();
  received_.clear();
  return SWCSUCCESSFUL;
}

std::optional<long> VirtualLink::SWGETBAUD(int port) {
  call("SWGETBAUD", port);
  if (!isOpen(port)) return std::nullopt;
  return speed_;
}

std::optional<int> VirtualLink::SWFLUSHTX(int port) {
  call("SWFLUSHTX", port);
  if (!isOpen(port)) return std::nullopt;
  outgoing_.clear();
  outgoingLineFreeAt_ = now();
  return SWCSUCCESSFUL;
}

std::optional<int> VirtualLink::SWFLUSHRX(int port) {
  call("SWFLUSHRX", port);
  if (!isOpen(port)) return std::nullopt;
  received_.clear();
  return SWCSUCCESSFUL;
}

std::optional<int> VirtualLink::SWTXCHAR(int port, int byte) {
  call("SWTXCHAR", byte);
  if (!isOpen(port)) return std::nullopt;
  if (lineGone_) return SWCSUCCESSFUL;  // written into a line that takes nothing
  if (outgoing_.size() >= transmitCapacity_) return SWCQUEUEISFULL;
  const Micros arrival = std::max(now(), outgoingLineFreeAt_) + byteTime();
  outgoing_.push_back({arrival, static_cast<unsigned char>(byte)});
  outgoingLineFreeAt_ = arrival;
  return SWCSUCCESSFUL;
}

std::optional<int> VirtualLink::SWRXCHAR(int port) {
  call("SWRXCHAR", port);
  poll();
  if (!isOpen(port)) return std::nullopt;
  if (received_.empty()) return SWCQUEUEISEMPTY;
  const int byte = received_.front();
  received_.pop_front();
  return byte;
}

std::optional<bool> VirtualLink::SWRXEMPTY(int port) {
  call("SWRXEMPTY", port);
  poll();
  if (!isOpen(port)) return std::nullopt;
  return received_.empty();
}

std::optional<int> VirtualLink::SWGRXCOUNT(int port) {
  call("SWGRXCOUNT", port);
  poll();
  if (!isOpen(port)) return std::nullopt;
  return static_cast<int>(received_.size());
}

std::optional<int> VirtualLink::SWGTXSPACE(int port) {
  call("SWGTXSPACE", port);
  poll();
  if (!isOpen(port)) return std::nullopt;
  return static_cast<int>(transmitCapacity_ - outgoing_.size());
}

void VirtualLink::SWWAIT(int ticks) {
  call("SWWAIT", ticks);
  if (ticks <= 0) return;
  runUntil(VirtualClock::startOfTick(clock_.tick() + ticks), false);
}

int VirtualLink::SWCRTTIMER(int slot, long ticks) {
  call("SWCRTTIMER", slot);
  if (slot < 0 || slot >= kTimerSlots) return SWCINVALIDTIMER;
  if (timerEnd_[slot]) {
    ++timerConflicts_;
    return SWCNOMEMORY;
  }
  timerEnd_[slot] = clock_.tick() + ticks;
  return SWCSUCCESSFUL;
}

long VirtualLink::SWGTIMER(int slot) {
  call("SWGTIMER", slot);
  poll();
  if (!timerRunning(slot)) return 0;
  return std::max(0L, *timerEnd_[slot] - clock_.tick());
}

int VirtualLink::SWDSYTIMER(int slot) {
  call("SWDSYTIMER", slot);
  if (slot < 0 || slot >= kTimerSlots) return SWCINVALIDTIMER;
  timerEnd_[slot].reset();
  return SWCSUCCESSFUL;
}

std::optional<LineTiming> VirtualLink::lineTiming(int port) {
  call("lineTiming", port);
  if (!isOpen(port)) return std::nullopt;
  return LineTiming{kind_, byteTime() * 1000, holdPeriod_ * 1000};
}

std::optional<Micros> VirtualLink::endOfWait(int extraFd) const {
  Micros until = VirtualClock::startOfTick(clock_.tick() + 1);
  if (keyboard_ != nullptr && extraFd == ScriptedKeyboard::kDescriptor) {
    if (const std::optional<Micros> key = keyboard_->nextKeyTime()) {
      if (*key <= now()) return std::nullopt;
      until = std::min(until, *key);
    }
  }
  return until;
}

void VirtualLink::waitForActivity(int port, int extraFd) {
  call("waitForActivity", port);
  const bool watchPort = isOpen(port);
  if (watchPort && !received_.empty()) return;
  if (const std::optional<Micros> until = endOfWait(extraFd)) runUntil(*until, watchPort);
}

long VirtualLink::sleepWhileBytesArrive(int port, int extraFd, long bytes) {
  call("sleepWhileBytesArrive", bytes);
  if (isOpen(port) && !received_.empty()) return 0;
  const std::optional<Micros> until = endOfWait(extraFd);
  if (!until) return 0;
  const Micros start = now();
  const Micros arrived = start + std::max(0L, bytes) * byteTime();
  runUntil(std::min(*until, arrived), false);
  return arrived <= *until ? bytes : static_cast<long>((now() - start) / byteTime());
}

std::string VirtualLink::lineFailure(int port) const {
  return isOpen(port) ? lineFailure_ : std::string();
}

std::string VirtualLink::openFailure(int port) const {
  if (port < 0 || port >= kPortCount) return "COM" + std::to_string(port + 1) + ": no such port";
  return openFailures_[port];
}

}  // namespace paxlnk::sim
