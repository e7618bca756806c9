#include "serial/serial_port.h"

#include <cerrno>
#include <cstring>

namespace paxlnk {
namespace {

constexpr std::int64_t kCloseGrace = 2 * kNanosecondsPerSecond;  // on top of the bytes' time

bool transient(int errorNumber) {
  return errorNumber == EAGAIN || errorNumber == EWOULDBLOCK || errorNumber == EINTR;
}

}  // namespace

SerialPort::SerialPort(std::unique_ptr<LineDevice> device, LineClock& clock,
                       std::size_t receiveCapacity, std::size_t transmitCapacity)
    : device_(std::move(device)),
      clock_(clock),
      receiveQueue_(receiveCapacity),
      transmitQueue_(transmitCapacity),
      timing_(device_->timing()) {}

SerialPort::~SerialPort() {
  close();
}

bool SerialPort::close() {
  if (!device_) return true;
  const std::size_t unsent = transmitQueue_.size() + device_->outputQueued();
  const std::int64_t deadline = clock_.now() + kCloseGrace + nanosecondsToReceive(unsent);
  const bool allHandedOn = drainTransmitQueue(deadline);
  const bool allSent = allHandedOn && device_->waitUntilSent(deadline);
  device_.reset();  // settings and modem lines back, exclusive use given up, device closed
  return allSent;
}

// Pushes the queue out as the line takes it, waiting for room. What arrives meanwhile is read
// ahead (and dropped once the queue is full: the port is closing), so that it cannot keep
// ending the wait.
bool SerialPort::drainTransmitQueue(std::int64_t deadline) {
  for (;;) {
    pushOutput();
    if (transmitQueue_.empty()) return lineFailure_.empty();
    if (!lineFailure_.empty() || clock_.now() >= deadline) return false;
    const LineEvents events = device_->wait(-1, true, deadline);
    if (events.input) {
      if (receiveQueue_.freeSpace().empty()) receiveQueue_.clear();
      readAhead();
    }
  }
}

bool SerialPort::configure(long speed, int parity, int dataBits, int stopBits) {
  const bool complete = device_->configure(speed, parity, dataBits, stopBits);
  timing_ = device_->timing();
  return complete;
}

void SerialPort::pushOutput() {
  if (transmitQueue_.empty()) return;
  TransferResult written = device_->write(transmitQueue_.contents());
  if (written.count > 0) {
    transmitQueue_.consume(written.count);
    lineQueueSeenEmpty_ = false;
    bytesMoved_ += written.count;
  } else if (!transient(written.error)) {
    // The line takes nothing any more (adapter unplugged, pseudo-terminal master closed).
    // Keeping the bytes would only fill the queue for good and stall the sender forever;
    // they are dropped and the reason kept, and the transfer fails for want of an answer.
    noteLineFailure(written.error);
    transmitQueue_.clear();
  }
}

void SerialPort::readAhead() {
  std::span<std::uint8_t> room = receiveQueue_.freeSpace();
  if (room.empty()) return;
  TransferResult got = device_->read(room);
  receiveQueue_.commit(got.count);
  bytesMoved_ += got.count;
  if (got.count > 0 || transient(got.error)) return;
  // The end of the stream: a hang-up, the far side gone.
  if (got.error == 0) {
    noteLineFailure("hung up");
  } else {
    noteLineFailure(got.error);
  }
}

std::size_t SerialPort::receivedCount() {
  pushOutput();
  if (receiveQueue_.empty()) readAhead();
  return receiveQueue_.size();
}

std::optional<std::uint8_t> SerialPort::takeByte() {
  if (receivedCount() == 0) return std::nullopt;
  return receiveQueue_.pop();
}

bool SerialPort::queueByte(std::uint8_t byte) {
  if (transmitQueue_.full()) pushOutput();
  return transmitQueue_.push(byte);
}

std::size_t SerialPort::transmitSpace() {
  pushOutput();
  std::size_t notOnLine = transmitQueue_.size();
  if (notOnLine >= transmitQueue_.capacity()) return 0;
  if (!lineQueueSeenEmpty_) {
    const std::size_t lineQueued = device_->outputQueued();
    lineQueueSeenEmpty_ = lineQueued == 0 && transmitQueue_.empty();
    notOnLine += lineQueued;
  }
  return notOnLine >= transmitQueue_.capacity() ? 0 : transmitQueue_.capacity() - notOnLine;
}

void SerialPort::discardOutput() {
  transmitQueue_.clear();
  device_->discardOutput();
  // Not necessarily empty now: a network line cannot call back what its socket has taken.
  lineQueueSeenEmpty_ = false;
}

void SerialPort::discardInput() {
  receiveQueue_.clear();
  device_->discardInput();
}

void SerialPort::waitForActivity(int extraFd, std::int64_t until) {
  pushOutput();
  if (!receiveQueue_.empty()) return;
  const bool lineWasWorking = lineFailure_.empty();

  const LineEvents events = device_->wait(extraFd, hasPendingOutput(), until);
  if (events.timedOut || events.extraFd) return;  // the caller looks at the tick and the keys
  if (events.room) {
    const std::size_t before = transmitQueue_.size();
    pushOutput();
    if (transmitQueue_.size() < before) return;
  }
  if (events.input) {
    readAhead();
    if (!receiveQueue_.empty()) return;
  }
  if (lineWasWorking && !lineFailure_.empty()) return;  // news for the caller
  // Readiness without anything to take: a dead line, or a keyboard descriptor at its end.
  // The wait would report it again at once, so the rest of it is slept instead.
  clock_.sleepUntil(until, -1);
}

void SerialPort::noteLineFailure(int errorNumber) {
  noteLineFailure(std::strerror(errorNumber));
}

void SerialPort::noteLineFailure(const char* reason) {
  if (!lineFailure_.empty()) return;
  lineFailure_ = device_->failure();  // the device's own words, when it has more to say
  if (lineFailure_.empty()) lineFailure_ = device_->name() + ": " + reason;
}

}  // namespace paxlnk
