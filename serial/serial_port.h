#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "serial/byte_queue.h"
#include "serial/line_clock.h"
#include "serial/line_device.h"

namespace paxlnk {

// An open port: its line device with the receive and transmit queues kept in user space in
// front of it, so that the polling loops cost no system call per byte (see the principles of
// operation in serial/serial_services.h):
// - received bytes are read ahead with one read() of up to the free room, and only when the
//   receive queue is empty;
// - queued output is handed to the line with one write() at the start of the next call of
//   any other operation. When the line has no room (EAGAIN) the bytes stay queued, in order,
//   for the next try.
// Every look at an empty receive queue reads the line, so "nothing received" is always true
// of the line too.
class SerialPort {
 public:
  SerialPort(std::unique_ptr<LineDevice> device, LineClock& clock, std::size_t receiveCapacity,
             std::size_t transmitCapacity);
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  // Closes the port as close() does.
  ~SerialPort();

  // Lets the queued bytes leave the line (bounded: 2 s plus the time they need at the line's
  // speed), then closes the device, which puts back what its open changed. True when every
  // byte accepted was handed on in time.
  bool close();

  bool configure(long speed, int parity, int dataBits, int stopBits);
  long speed() const { return device_->speed(); }
  // As the device reported it at the open and after each configure().
  const LineTiming& timing() const { return timing_; }
  // How long `bytes` characters take to arrive at the line's speed and format (0 when the
  // speed is not known).
  std::int64_t nanosecondsToReceive(std::size_t bytes) const {
    return static_cast<std::int64_t>(bytes) * timing_.byteNanoseconds;
  }

  // Hands queued output to the line: one write() when anything is queued, none otherwise.
  void pushOutput();
  bool hasPendingOutput() const { return !transmitQueue_.empty(); }

  // The receive side: each pushes output first, then reads ahead when the queue is empty.
  std::size_t receivedCount();
  // What was read ahead and waits in the queue, without touching the line.
  std::size_t bufferedCount() const { return receiveQueue_.size(); }
  // Bytes read from and written to the line so far.
  unsigned long bytesMoved() const { return bytesMoved_; }
  std::optional<std::uint8_t> takeByte();

  // Appends a byte to the transmit queue; false (byte dropped) when it has no room even after
  // handing what it can to the line.
  bool queueByte(std::uint8_t byte);
  // Capacity minus the bytes not yet on the line: those still queued here and those the line
  // holds itself.
  std::size_t transmitSpace();

  void discardOutput();
  void discardInput();

  // Blocks until the port has input, `extraFd` (when >= 0) is readable, queued output can
  // move on, or `until` (LineClock time) arrives. Returns at once when received bytes are
  // already waiting. The wait that finds the line gone (a read or write error, or a hang-up
  // with nothing to read) returns at once with lineFailure() set; later waits on a dead line
  // last to `until` rather than spinning.
  void waitForActivity(int extraFd, std::int64_t until);

  // Why the line stopped taking or giving bytes ("<device>: Input/output error" when a USB
  // adapter is unplugged, "<device>: hung up" when a pseudo-terminal's master is closed, or
  // the device's own words: LineDevice::failure()); empty while it works.
  const std::string& lineFailure() const { return lineFailure_; }
  // LineDevice::endedAtOnce().
  bool lineEndedAtOnce() const { return device_ && device_->endedAtOnce(); }
  // LineDevice::farEndHeard().
  bool farEndHeard() const { return !device_ || device_->farEndHeard(); }
  // What the user should hear at exit about this line (LineDevice::notices).
  std::vector<std::string> notices() const {
    return device_ ? device_->notices() : std::vector<std::string>();
  }
  // What happened on the line besides its data (LineDevice::takeEvents).
  std::vector<std::string> takeEvents() {
    return device_ ? device_->takeEvents() : std::vector<std::string>();
  }

 private:
  void readAhead();
  void noteLineFailure(int errorNumber);
  void noteLineFailure(const char* reason);
  bool drainTransmitQueue(std::int64_t deadline);

  std::unique_ptr<LineDevice> device_;
  LineClock& clock_;
  ByteQueue receiveQueue_;
  ByteQueue transmitQueue_;
  // True while the line's own output queue is known to be empty: it was seen empty and nothing
  // was written since, so transmitSpace() needs no look at the device.
  bool lineQueueSeenEmpty_ = false;
  LineTiming timing_;
  unsigned long bytesMoved_ = 0;
  std::string lineFailure_;
};

}  // namespace paxlnk
