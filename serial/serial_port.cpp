#include "serial/serial_port.h"

#include <poll.h>

#include <cerrno>
#include <cstring>

#include "base/monotonic_time.h"

namespace paxlnk {
namespace {

constexpr std::int64_t kCloseGrace = 2'000'000'000;  // 2 s on top of the time the bytes need

bool transient(int errorNumber) {
  return errorNumber == EAGAIN || errorNumber == EWOULDBLOCK || errorNumber == EINTR;
}

}  // namespace

SerialPort::SerialPort(std::unique_ptr<PortDevice> device, std::size_t receiveCapacity,
                       std::size_t transmitCapacity)
    : device_(std::move(device)),
      receiveQueue_(receiveCapacity),
      transmitQueue_(transmitCapacity),
      byteTime_(device_->nanosecondsToSend(1)) {}

SerialPort::~SerialPort() {
  close();
}

bool SerialPort::close() {
  if (!device_) return true;
  std::size_t unsent = transmitQueue_.size() + static_cast<std::size_t>(device_->outputQueued());
  const timespec deadline =
      addNanoseconds(monotonicNow(), kCloseGrace + device_->nanosecondsToSend(unsent));
  bool allHandedOn = drainTransmitQueue(deadline);
  bool allSent = allHandedOn && device_->waitUntilSent(deadline);
  device_.reset();  // settings and modem lines back, exclusive use given up, device closed
  return allSent;
}

// Pushes the queue out as the kernel takes it, waiting for room with poll(POLLOUT).
bool SerialPort::drainTransmitQueue(const timespec& deadline) {
  for (;;) {
    pushOutput();
    if (transmitQueue_.empty()) return lineFailure_.empty();
    pollfd writable{device_->fd(), POLLOUT, 0};
    int ready = pollUntil({&writable, 1}, deadline);
    if (ready == 0) return false;  // the deadline passed with bytes still queued
    if (ready > 0 && (writable.revents & POLLOUT) == 0) return false;  // the line is gone
  }
}

bool SerialPort::configure(long speed, int parity, int dataBits, int stopBits) {
  const bool complete = device_->setLine(speed, parity, dataBits, stopBits);
  byteTime_ = device_->nanosecondsToSend(1);
  return complete;
}

void SerialPort::pushOutput() {
  if (transmitQueue_.empty()) return;
  TransferResult written = device_->write(transmitQueue_.contents());
  if (written.count > 0) {
    transmitQueue_.consume(written.count);
    kernelQueueSeenEmpty_ = false;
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
  if (got.count == 0 && !transient(got.error) && got.error != 0) noteLineFailure(got.error);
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
  if (!kernelQueueSeenEmpty_) {
    int kernelQueued = device_->outputQueued();
    kernelQueueSeenEmpty_ = kernelQueued == 0 && transmitQueue_.empty();
    notOnLine += static_cast<std::size_t>(kernelQueued);
  }
  return notOnLine >= transmitQueue_.capacity() ? 0 : transmitQueue_.capacity() - notOnLine;
}

void SerialPort::discardOutput() {
  transmitQueue_.clear();
  device_->discardOutput();
  kernelQueueSeenEmpty_ = true;
}

void SerialPort::discardInput() {
  receiveQueue_.clear();
  device_->discardInput();
}

void SerialPort::waitForActivity(int extraFd, const timespec& until) {
  pushOutput();
  if (!receiveQueue_.empty()) return;
  const bool lineWasWorking = lineFailure_.empty();

  pollfd watched[2] = {
      {device_->fd(), static_cast<short>(POLLIN | (hasPendingOutput() ? POLLOUT : 0)), 0},
      {extraFd, POLLIN, 0},
  };
  int ready = pollUntil({watched, extraFd >= 0 ? 2u : 1u}, until);
  if (ready <= 0) return;  // the tick began, or a signal arrived: the caller looks at both

  if (extraFd >= 0 && (watched[1].revents & POLLIN) != 0) return;
  const short portEvents = watched[0].revents;
  if ((portEvents & POLLOUT) != 0) {
    std::size_t before = transmitQueue_.size();
    pushOutput();
    if (transmitQueue_.size() < before) return;
  }
  if ((portEvents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    readAhead();
    if (!receiveQueue_.empty()) return;
    // A hang-up with nothing left to read: the far side is gone. (An empty read alone proves
    // nothing: a non-blocking read of an empty queue also gives 0.)
    if ((portEvents & (POLLHUP | POLLERR)) != 0 && lineFailure_.empty()) noteLineFailure("hung up");
  }
  if (lineWasWorking && !lineFailure_.empty()) return;  // news for the caller
  // Readiness without anything to take: a dead line, or a keyboard descriptor at its end.
  // poll() would report it again at once, so the rest of the wait is slept instead.
  sleepUntil(until);
}

void SerialPort::noteLineFailure(int errorNumber) {
  noteLineFailure(std::strerror(errorNumber));
}

void SerialPort::noteLineFailure(const char* reason) {
  if (lineFailure_.empty()) lineFailure_ = device_->path() + ": " + reason;
}

}  // namespace paxlnk
