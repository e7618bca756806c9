/*
 * Runs a set of serial ports and tick timers for a program that polls them. slotOf() turns a port
 * number into a slot and openPort() gives the port object there or null, which the port operations
 * report as an empty optional. A port object lives from a successful SWOPENCOM to SWCLOSECOM and
 * does the byte work itself. The activity waits end in waitUntil(), which records whether the wait
 * was quiet and then checks for a stop request; SWWAIT has a loop of its own that serves the
 * output of every open port.
 */
#include "serial/linux_serial.h"

#include <poll.h>

#include <algorithm>

#include "serial/monotonic_time.h"
#include "serial/open_failure_text.h"
#include "serial/port_path.h"
#include "serial/stop_request.h"

namespace paxlnk {
namespace {

// The longest a wait sleeps in one piece. A stop signal interrupts any wait at once; one that
// lands just before a wait begins, after the check for it, is seen when that wait ends, so
// this bounds how late it can be.
constexpr long kLongestSleepTicks = 18;  // about a second

// The port number of a wait that watches no port.
constexpr int kNoPort = -1;

bool validPort(int port) {
  return port >= 0 && port < kPortCount;
}

int asInt(std::size_t count) {
  return static_cast<int>(count);
}

}  // namespace

std::unique_ptr<SerialServices> makeLinuxSerialServices() {
  return std::make_unique<LinuxSerialServices>();
}

// With services for one port, that port lives in slot 0 whatever its number: port 11 is ports_[0],
// and the other slots stay empty. So ports_ must be indexed through this method, not by port
// number.
std::optional<std::size_t> LinuxSerialServices::slotOf(int port) const {
  if (only_) return port == only_->port ? std::optional<std::size_t>(0) : std::nullopt;
  return validPort(port) ? std::optional<std::size_t>(port) : std::nullopt;
}

// For one-port services the number is not looked at, so the caller must first have had it accepted
// by slotOf(), as SWOPENCOM does.
std::string LinuxSerialServices::devicePathOf(int port) const {
  return only_ ? only_->devicePath : devicePathForPort(port);
}

// The pointer is borrowed: ports_ owns the object and SWCLOSECOM destroys it. Null stands both for
// a number without a slot and for a port that is not open.
SerialPort* LinuxSerialServices::openPort(int port) const {
  const std::optional<std::size_t> slot = slotOf(port);
  return slot ? ports_[*slot].get() : nullptr;
}

// The device is touched only after the number, the slot and the sizes have passed. Each refusal
// leaves its reason in openFailures_ under the number asked for, even one outside the range, which
// a map can hold and an array of slots could not.
int LinuxSerialServices::SWOPENCOM(int port, int rxQueueSize, int txQueueSize) {
  const std::optional<std::size_t> slot = slotOf(port);
  if (!slot) {
    openFailures_[port] =
        only_ ? "port " + std::to_string(port) + " is not COM" + std::to_string(only_->port + 1) +
                    ", the one port of these services"
              : "port " + std::to_string(port) + " does not exist: the ports are 0 to " +
                    std::to_string(kPortCount - 1) + " (COM1 to COM" + std::to_string(kPortCount) +
                    ")";
    return SWCINVALIDPORT;
  }
  const std::string path = devicePathOf(port);
  // Tested before the device is opened, so a second open leaves the running port and its queues
  // untouched.
  if (ports_[*slot]) {
    openFailures_[port] = path + ": already open";
    return SWCPORTINUSE;
  }
  if (rxQueueSize < 1 || txQueueSize < 1) {
    openFailures_[port] = path + ": queue sizes must be at least 1 byte";
    return SWCNOMEMORY;
  }
  OpenFailure failure;
  std::unique_ptr<PortDevice> device = PortDevice::open(path, failure, *around_);
  if (!device) {
    openFailures_[port] = explainOpenFailure(failure, path, port, around_->host, currentIdentity());
    return failure.code;
  }
  // The port takes over the device. The casts keep the values because both sizes were found to be
  // at least 1.
  ports_[*slot] =
      std::make_unique<SerialPort>(std::move(device), static_cast<std::size_t>(rxQueueSize),
                                   static_cast<std::size_t>(txQueueSize));
  // Drops the reason of an earlier failed try, which openFailure() would otherwise still report
  // for a port that is now open.
  openFailures_.erase(port);
  return SWCSUCCESSFUL;
}

// An empty result means the port is not open; SWCNOPORT here comes from an open port that did not
// take all the settings.
std::optional<int> LinuxSerialServices::SWSETUART(int port, long speed, int parity, int dataBits,
                                                  int stopBits) {
  SerialPort* serial = openPort(port);
  if (serial == nullptr) return std::nullopt;
  return serial->configure(speed, parity, dataBits, stopBits) ? SWCSUCCESSFUL : SWCNOPORT;
}

std::optional<int> LinuxSerialServices::SWCLOSECOM(int port, int /*options*/) {
  SerialPort* serial = openPort(port);
  if (serial == nullptr) return std::nullopt;
  // notices() asks only ports that still exist, so the advice is saved before the port is
  // destroyed below.
  if (std::string advice = serial->latencyAdvice(); !advice.empty()) {
    closedPortNotices_.push_back(std::move(advice));
  }
  // The slot is freed whether or not everything was sent, so the port is closed after SWCNOPORT
  // too.
  bool allSent = serial->close();
  ports_[*slotOf(port)].reset();
  return allSent ? SWCSUCCESSFUL : SWCNOPORT;
}

std::optional<long> LinuxSerialServices::SWGETBAUD(int port) {
  SerialPort* serial = openPort(port);
  if (serial == nullptr) return std::nullopt;
  return serial->speed();
}

std::optional<int> LinuxSerialServices::SWFLUSHTX(int port) {
  SerialPort* serial = openPort(port);
  if (serial == nullptr) return std::nullopt;
  serial->discardOutput();
  return SWCSUCCESSFUL;
}

std::optional<int> LinuxSerialServices::SWFLUSHRX(int port) {
  SerialPort* serial = openPort(port);
  if (serial == nullptr) return std::nullopt;
  serial->discardInput();
  return SWCSUCCESSFUL;
}

std::optional<int> LinuxSerialServices::SWTXCHAR(int port, int byte) {
  SerialPort* serial = openPort(port);
  if (serial == nullptr) return std::nullopt;
  // Only the low eight bits are queued: 321 goes out as 65.
  return serial->queueByte(static_cast<std::uint8_t>(byte & 255)) ? SWCSUCCESSFUL : SWCQUEUEISFULL;
}

std::optional<int> LinuxSerialServices::SWRXCHAR(int port) {
  SerialPort* serial = openPort(port);
  if (serial == nullptr) return std::nullopt;
  std::optional<std::uint8_t> byte = serial->takeByte();
  return byte.has_value() ? int{*byte} : SWCQUEUEISEMPTY;
}

std::optional<bool> LinuxSerialServices::SWRXEMPTY(int port) {
  SerialPort* serial = openPort(port);
  if (serial == nullptr) return std::nullopt;
  return serial->receivedCount() == 0;
}

std::optional<int> LinuxSerialServices::SWGRXCOUNT(int port) {
  SerialPort* serial = openPort(port);
  if (serial == nullptr) return std::nullopt;
  return asInt(serial->receivedCount());
}

std::optional<int> LinuxSerialServices::SWGTXSPACE(int port) {
  SerialPort* serial = openPort(port);
  if (serial == nullptr) return std::nullopt;
  return asInt(serial->transmitSpace());
}

// While output is queued, sleeps tick by tick, handing it on at each boundary; otherwise in
// one piece (up to kLongestSleepTicks at a time): each wake-up costs CPU. A stop signal ends
// the sleep at once (EINTR), and the request is looked for after every sleep.
void LinuxSerialServices::SWWAIT(int ticks) {
  // Output is handed on first, even for a wait of 0 ticks or fewer, which then skips the loop and
  // only checks for a stop request.
  pushAllOutput();
  // Counted from the tick now running, so a wait of 1 ends as soon as the tick number changes,
  // which may be sooner than a full tick.
  const long lastTick = clock_.currentTick() + ticks;
  for (long tick = clock_.currentTick(); tick < lastTick; tick = clock_.currentTick()) {
    throwIfStopRequested();
    // Looked at anew on each pass, since the last push may have emptied the queues. With nothing
    // queued, a wait of 40 ticks begun at tick 100 wakes at 118, 136 and 140; with output queued
    // it wakes at 101, 102 and so on.
    const bool outputQueued = std::any_of(ports_.begin(), ports_.end(), [](const auto& serial) {
      return serial && serial->hasPendingOutput();
    });
    const long wakeTick = outputQueued ? tick + 1 : std::min(lastTick, tick + kLongestSleepTicks);
    sleepUntil(clock_.startOfTick(wakeTick));
    pushAllOutput();
  }
  throwIfStopRequested();
}

int LinuxSerialServices::SWCRTTIMER(int slot, long ticks) {
  return timers_.create(slot, ticks);
}

long LinuxSerialServices::SWGTIMER(int slot) {
  return timers_.remainingAt(slot, clock_.currentTick());
}

int LinuxSerialServices::SWDSYTIMER(int slot) {
  return timers_.destroy(slot);
}

std::int64_t LinuxSerialServices::nanosecondsNow() {
  return nanosecondsBetween(timespec{}, monotonicNow());
}

std::optional<LineTiming> LinuxSerialServices::lineTiming(int port) {
  SerialPort* serial = openPort(port);
  if (serial == nullptr) return std::nullopt;
  return serial->timing();
}

void LinuxSerialServices::waitForActivity(int port, int extraFd) {
  waitUntil(port, extraFd, clock_.startOfNextTick());
}

void LinuxSerialServices::waitForActivityUpTo(int port, int extraFd, long ticks) {
  // Quiet means that the last wait ran to its time and no byte has moved since. Only then may this
  // one be long: 40 ticks asked become 18, and 0 become 1. Otherwise it ends within one tick, so a
  // loop in the middle of a transfer keeps its pace.
  const bool quiet = lastWaitQuiet_ && bytesMoved() == bytesMovedAtLastWait_;
  const long lastTick =
      clock_.currentTick() + (quiet ? std::clamp(ticks, 1L, kLongestSleepTicks) : 1);
  waitUntil(port, extraFd, clock_.startOfTick(lastTick));
}

// The result is an estimate from the clock of how many bytes have come; nothing is read or counted
// here.
long LinuxSerialServices::sleepWhileBytesArrive(int port, int extraFd, long bytes) {
  SerialPort* serial = openPort(port);
  const timespec nextTick = clock_.startOfNextTick();
  if (serial == nullptr || bytes < 1) {
    waitUntil(port, extraFd, nextTick);
    return 0;
  }
  serial->pushOutput();
  // Bytes already here are for the caller to take, so there is no sleep at all.
  if (serial->bufferedCount() > 0) return 0;
  if (serial->hasPendingOutput()) {
    waitUntil(port, extraFd, nextTick);
    return 0;
  }
  const timespec start = monotonicNow();
  const timespec arrived =
      addNanoseconds(start, serial->nanosecondsToReceive(static_cast<std::size_t>(bytes)));
  // Passing no port keeps arriving bytes from ending the sleep, which lasts until they are due or
  // the next tick, whichever is first. At 1 ms a byte, with 20 bytes asked and the tick 12 ms
  // away, it ends at the tick and the result is 12.
  waitUntil(kNoPort, extraFd, nanosecondsBetween(arrived, nextTick) > 0 ? arrived : nextTick);
  // Not a quiet wait: bytes are arriving, and the next wait ends at the next tick.
  lastWaitQuiet_ = false;
  const timespec end = monotonicNow();
  // Once the due time is reached the result is what was asked, however late the wake-up.
  if (nanosecondsBetween(end, arrived) <= 0) return bytes;
  return static_cast<long>(nanosecondsBetween(start, end) / serial->nanosecondsToReceive(1));
}

void LinuxSerialServices::waitUntil(int port, int extraFd, const timespec& until) {
  if (SerialPort* serial = openPort(port)) {
    serial->waitForActivity(extraFd, until);
  } else {
    // No port to watch: still no spinning, whatever the caller's loop does.
    pollfd keyboard{extraFd, POLLIN, 0};
    int ready = extraFd >= 0 ? pollUntil({&keyboard, 1}, until) : 0;
    // Sleeps out the rest when nothing was watched, or when extraFd reported only an error or
    // hang-up, which poll() would report again at once. A failed or interrupted poll (ready below
    // 0) skips the sleep, so the stop check below comes without delay.
    if (ready == 0 || (ready > 0 && (keyboard.revents & POLLIN) == 0)) sleepUntil(until);
  }
  // Recorded before the stop check, which may leave by an exception. A wait cut short counts as
  // not quiet, which keeps the next waitForActivityUpTo() short.
  lastWaitQuiet_ = nanosecondsBetween(monotonicNow(), until) <= 0;
  bytesMovedAtLastWait_ = bytesMoved();
  throwIfStopRequested();
}

// Closing a port takes its count out of the sum, so the total can fall; it is compared only for
// equality with an earlier one.
unsigned long LinuxSerialServices::bytesMoved() const {
  unsigned long moved = 0;
  for (const std::unique_ptr<SerialPort>& serial : ports_) {
    if (serial) moved += serial->bytesMoved();
  }
  return moved;
}

std::string LinuxSerialServices::openFailure(int port) const {
  auto found = openFailures_.find(port);
  return found == openFailures_.end() ? std::string() : found->second;
}

std::string LinuxSerialServices::lineFailure(int port) const {
  SerialPort* serial = openPort(port);
  return serial == nullptr ? std::string() : serial->lineFailure();
}

// Advice saved from closed ports comes first, then that of the open ports by slot. Nothing is
// cleared, so a later call gives the saved advice again.
std::vector<std::string> LinuxSerialServices::notices() const {
  std::vector<std::string> notices = closedPortNotices_;
  for (const std::unique_ptr<SerialPort>& serial : ports_) {
    if (!serial) continue;
    if (std::string advice = serial->latencyAdvice(); !advice.empty()) {
      notices.push_back(std::move(advice));
    }
  }
  return notices;
}

void LinuxSerialServices::pushAllOutput() {
  for (const std::unique_ptr<SerialPort>& serial : ports_) {
    if (serial) serial->pushOutput();
  }
}

}  // namespace paxlnk
