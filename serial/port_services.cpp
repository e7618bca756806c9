/*
 * Carries out the serial calls by port number, over a table of SerialPort objects that SWOPENCOM
 * fills and SWCLOSECOM empties; a call that finds no open port gives an empty or neutral result.
 * The waits for line activity all end in waited(), which records whether the wait was quiet and
 * how many bytes had moved by then. waitForActivityUpTo() reads that record to choose how long the
 * next wait may last. Stop requests surface as exceptions from the waits, so callers must expect
 * them there.
 */
#include "serial/port_services.h"

#include <algorithm>

#include "base/stop_request.h"
#include "serial/paced_wait.h"

namespace paxlnk {
namespace {

// The longest a wait sleeps in one piece. A stop signal interrupts any wait at once; one that
// lands just before a wait begins, after the check for it, is seen when that wait ends, so
// this bounds how late it can be.
constexpr long kLongestSleepTicks = 18;  // about a second

bool validPort(int port) {
  return port >= 0 && port < kPortCount;
}

int asInt(std::size_t count) {
  return static_cast<int>(count);
}

}  // namespace

SerialPort* PortServices::openPort(int port) const {
  // The range is checked first because `port` indexes the table. Null stands both for a number out
  // of range and for a closed port, so callers need one test.
  return validPort(port) ? ports_[port].get() : nullptr;
}

std::int64_t PortServices::startOfNextTick() const {
  return LineClock::startOfTick(clock_.currentTick() + 1);
}

int PortServices::SWOPENCOM(int port, int rxQueueSize, int txQueueSize) {
  if (!validPort(port)) {
    // The reasons are looked up by number, not by position in the table, so one can be kept even
    // for a port that does not exist.
    openFailures_[port] = "port " + std::to_string(port) + " does not exist: the ports are 0 to " +
                          std::to_string(kPortCount - 1) + " (COM1 to COM" +
                          std::to_string(kPortCount) + ")";
    return SWCINVALIDPORT;
  }
  if (ports_[port]) {
    openFailures_[port] = opener_.lineName(port) + ": already open";
    return SWCPORTINUSE;
  }
  // Checked while the sizes are still signed: after the casts below, -1 would be a huge
  // std::size_t.
  if (rxQueueSize < 1 || txQueueSize < 1) {
    openFailures_[port] = opener_.lineName(port) + ": queue sizes must be at least 1 byte";
    return SWCNOMEMORY;
  }
  LineOpenFailure failure;
  std::unique_ptr<LineDevice> device = opener_.open(port, failure);
  if (!device) {
    openFailures_[port] = std::move(failure.text);
    return failure.code;
  }
  ports_[port] =
      std::make_unique<SerialPort>(std::move(device), clock_, static_cast<std::size_t>(rxQueueSize),
                                   static_cast<std::size_t>(txQueueSize));
  // A success removes the reason an earlier attempt left, so openFailure() is empty again for this
  // port.
  openFailures_.erase(port);
  return SWCSUCCESSFUL;
}

std::optional<int> PortServices::SWSETUART(int port, long speed, int parity, int dataBits,
                                           int stopBits) {
  SerialPort* serial = openPort(port);
  if (serial == nullptr) return std::nullopt;
  // SWCNOPORT here means that the port is open but configure() failed; a port that is not open
  // gives the empty result above.
  return serial->configure(speed, parity, dataBits, stopBits) ? SWCSUCCESSFUL : SWCNOPORT;
}

std::optional<int> PortServices::SWCLOSECOM(int port, int /*options*/) {
  SerialPort* serial = openPort(port);
  if (serial == nullptr) return std::nullopt;
  // Kept once each: a port opened again and again (a station's) says the same again.
  for (std::string& notice : serial->notices()) {
    if (std::find(closedPortNotices_.begin(), closedPortNotices_.end(), notice) ==
        closedPortNotices_.end()) {
      closedPortNotices_.push_back(std::move(notice));
    }
  }
  // The notices were collected before this because reset() destroys the object that holds them.
  // The port leaves the table even when close() gives false, and SWCNOPORT then tells the caller
  // that not everything was sent.
  const bool allSent = serial->close();
  ports_[port].reset();
  return allSent ? SWCSUCCESSFUL : SWCNOPORT;
}

std::optional<long> PortServices::SWGETBAUD(int port) {
  SerialPort* serial = openPort(port);
  if (serial == nullptr) return std::nullopt;
  return serial->speed();
}

std::optional<int> PortServices::SWFLUSHTX(int port) {
  SerialPort* serial = openPort(port);
  if (serial == nullptr) return std::nullopt;
  serial->discardOutput();
  return SWCSUCCESSFUL;
}

std::optional<int> PortServices::SWFLUSHRX(int port) {
  SerialPort* serial = openPort(port);
  if (serial == nullptr) return std::nullopt;
  serial->discardInput();
  return SWCSUCCESSFUL;
}

std::optional<int> PortServices::SWTXCHAR(int port, int byte) {
  SerialPort* serial = openPort(port);
  if (serial == nullptr) return std::nullopt;
  // The mask keeps the low eight bits: 321 is queued as 65.
  return serial->queueByte(static_cast<std::uint8_t>(byte & 255)) ? SWCSUCCESSFUL : SWCQUEUEISFULL;
}

void PortServices::sendQueued(int port) {
  if (SerialPort* serial = openPort(port)) serial->pushOutput();
}

std::optional<int> PortServices::SWRXCHAR(int port) {
  SerialPort* serial = openPort(port);
  if (serial == nullptr) return std::nullopt;
  std::optional<std::uint8_t> byte = serial->takeByte();
  return byte.has_value() ? int{*byte} : SWCQUEUEISEMPTY;
}

std::optional<bool> PortServices::SWRXEMPTY(int port) {
  SerialPort* serial = openPort(port);
  if (serial == nullptr) return std::nullopt;
  return serial->receivedCount() == 0;
}

std::optional<int> PortServices::SWGRXCOUNT(int port) {
  SerialPort* serial = openPort(port);
  if (serial == nullptr) return std::nullopt;
  return asInt(serial->receivedCount());
}

std::optional<int> PortServices::SWGTXSPACE(int port) {
  SerialPort* serial = openPort(port);
  if (serial == nullptr) return std::nullopt;
  return asInt(serial->transmitSpace());
}

// While output is queued, sleeps tick by tick, handing it on at each boundary; otherwise in
// one piece (up to kLongestSleepTicks at a time): each wake-up costs CPU. A stop signal ends
// the sleep at once, and the request is looked for after every sleep.
void PortServices::SWWAIT(int ticks) {
  // Hands output on even for a wait of 0 ticks, which skips the loop.
  pushAllOutput();
  // The end is a tick boundary, not a length of time: 3 ticks asked for during tick 100 end as
  // tick 103 starts, between two and three ticks later.
  const long lastTick = clock_.currentTick() + ticks;
  for (long tick = clock_.currentTick(); tick < lastTick; tick = clock_.currentTick()) {
    throwIfStopRequested();
    const bool outputQueued = std::any_of(ports_.begin(), ports_.end(), [](const auto& serial) {
      return serial && serial->hasPendingOutput();
    });
    // With nothing queued, 40 ticks from tick 100 are slept to ticks 118, 136 and 140. With output
    // queued the first sleep ends at 101, and the choice is made afresh on each pass.
    const long wakeTick = outputQueued ? tick + 1 : std::min(lastTick, tick + kLongestSleepTicks);
    clock_.sleepUntil(LineClock::startOfTick(wakeTick), -1);
    pushAllOutput();
  }
  throwIfStopRequested();
}

int PortServices::SWCRTTIMER(int slot, long ticks) {
  return timers_.create(slot, ticks, clock_.currentTick());
}

long PortServices::SWGTIMER(int slot) {
  return timers_.remainingAt(slot, clock_.currentTick());
}

int PortServices::SWDSYTIMER(int slot) {
  return timers_.destroy(slot);
}

std::optional<LineTiming> PortServices::lineTiming(int port) {
  SerialPort* serial = openPort(port);
  if (serial == nullptr) return std::nullopt;
  return serial->timing();
}

void PortServices::waitForActivity(int port, int extraFd) {
  waitUntil(port, extraFd, startOfNextTick());
}

void PortServices::waitForActivityUntil(int port, int extraFd, std::int64_t nanoseconds) {
  // The caller's time can only shorten the wait: one beyond the next tick boundary is cut to it.
  waitUntil(port, extraFd, std::min(nanoseconds, startOfNextTick()));
}

void PortServices::waitForActivityUpTo(int port, int extraFd, long ticks) {
  // A wait may pass the next tick only when the last one ran to its deadline and no byte has moved
  // since. For 10 ticks asked for during tick 500, the deadline is the start of tick 510 if quiet,
  // else 501. The clamp turns 0 or less into 1 and holds the rest to 18.
  const bool quiet = lastWaitQuiet_ && bytesMoved() == bytesMovedAtLastWait_;
  const long lastTick =
      clock_.currentTick() + (quiet ? std::clamp(ticks, 1L, kLongestSleepTicks) : 1);
  waitUntil(port, extraFd, LineClock::startOfTick(lastTick));
}

long PortServices::sleepWhileBytesArrive(int port, int extraFd, long bytes) {
  // Taken once, so that the paced sleep and the port wait that may replace it share one deadline.
  const std::int64_t nextTick = startOfNextTick();
  SerialPort* serial = openPort(port);
  if (serial != nullptr && bytes >= 1) {
    if (const std::optional<long> slept =
            paxlnk::sleepWhileBytesArrive(*serial, clock_, extraFd, bytes, nextTick)) {
      // Not a quiet wait: bytes are arriving, and the next wait ends at the next tick.
      waited(false, nextTick);
      return *slept;
    }
  }
  // Reached without an open port, for a length below 1, or when the paced sleep gives no value.
  // The 0 tells the caller that no paced time was slept, as it also does when received bytes were
  // already waiting.
  waitUntil(port, extraFd, nextTick);
  return 0;
}

void PortServices::waitUntil(int port, int extraFd, std::int64_t until) {
  if (SerialPort* serial = openPort(port)) {
    serial->waitForActivity(extraFd, until);
  } else {
    // No port to watch: still no spinning, whatever the caller's loop does.
    clock_.sleepUntil(until, extraFd);
  }
  waited(true, until);
}

void PortServices::waited(bool mayBeQuiet, std::int64_t until) {
  // A wait cut short by bytes, a key or a signal ends before `until` and so is not quiet. The byte
  // count is noted after it, so that bytes moved between two waits show up as a difference. The
  // stop check comes last, with the record already complete when it throws.
  lastWaitQuiet_ = mayBeQuiet && clock_.now() >= until;
  bytesMovedAtLastWait_ = bytesMoved();
  throwIfStopRequested();
}

// Only open ports are summed, so closing one can lower the total. The total is compared for
// equality alone, and such a drop therefore also ends the quiet.
unsigned long PortServices::bytesMoved() const {
  unsigned long moved = 0;
  for (const std::unique_ptr<SerialPort>& serial : ports_) {
    if (serial) moved += serial->bytesMoved();
  }
  return moved;
}

std::string PortServices::openFailure(int port) const {
  auto found = openFailures_.find(port);
  return found == openFailures_.end() ? std::string() : found->second;
}

bool PortServices::lineEndedAtOnce(int port) const {
  SerialPort* serial = openPort(port);
  return serial != nullptr && serial->lineEndedAtOnce();
}

bool PortServices::farEndHeard(int port) const {
  SerialPort* serial = openPort(port);
  // A port that is not open counts as heard, while lineEndedAtOnce() gives false for it: neither
  // reports trouble on a line that is not there.
  return serial == nullptr || serial->farEndHeard();
}

std::string PortServices::lineFailure(int port) const {
  SerialPort* serial = openPort(port);
  return serial == nullptr ? std::string() : serial->lineFailure();
}

std::vector<std::string> PortServices::notices() const {
  // Works on a copy, so the notices of closed ports are still there for the next call; those of
  // the open ports follow in port order.
  std::vector<std::string> notices = closedPortNotices_;
  for (const std::unique_ptr<SerialPort>& serial : ports_) {
    if (!serial) continue;
    for (std::string& notice : serial->notices()) notices.push_back(std::move(notice));
  }
  return notices;
}

std::vector<std::string> PortServices::takeLineEvents(int port) {
  SerialPort* serial = openPort(port);
  return serial == nullptr ? std::vector<std::string>() : serial->takeEvents();
}

void PortServices::pushAllOutput() {
  for (const std::unique_ptr<SerialPort>& serial : ports_) {
    if (serial) serial->pushOutput();
  }
}

}  // namespace paxlnk
