/*
 * Lets the serial services drive the simulated line as if it were a port. Opening the port yields
 * a device that forwards reads, writes and waits to the PacedLine, while the clock sleeps by
 * running that same line. Port, device and clock all refer to one PacedLine, which must outlive
 * them. Times arrive as nanosecond counts and are turned into steady-clock points before they
 * reach the line.
 */
#include "sim/paxterm/terminal_port.h"

#include <cerrno>

namespace paxlnk {
namespace {

constexpr std::int64_t kBitsPerByte = 10;  // 8N1

SteadyClock::time_point steadyTime(std::int64_t nanoseconds) {
  // The steady clock is CLOCK_MONOTONIC, from its own zero: LineClock time as it is.
  return SteadyClock::time_point(
      std::chrono::duration_cast<SteadyClock::duration>(std::chrono::nanoseconds(nanoseconds)));
}

}  // namespace

// The terminal's side of the line for the services.
class TerminalPort::Device final : public LineDevice {
 public:
  Device(PacedLine& line, long speed) : line_(line), speed_(speed) {}

  const std::string& name() const override { return name_; }
  // The line's speed is set when paxterm opens it.
  bool configure(long, int, int, int) override { return true; }
  long speed() const override { return speed_; }
  // A byte's time is a whole number of nanoseconds: 9600 bit/s gives 1041666. A speed of 0 gives 0
  // instead of a division by zero.
  LineTiming timing() const override {
    return {LineKind::PseudoTerminal,
            speed_ > 0 ? kBitsPerByte * kNanosecondsPerSecond / speed_ : 0, 0};
  }

  TransferResult read(std::span<std::uint8_t> room) override {
    const std::size_t count = line_.take(room);
    if (count > 0) return {count, 0};
    // Zero bytes with error 0 means the end of the line; EAGAIN means nothing has come yet but
    // more still may.
    return {0, line_.drained() ? 0 : EAGAIN};
  }
  TransferResult write(std::span<const std::uint8_t> bytes) override {
    line_.send(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return {bytes.size(), 0};
  }
  std::size_t outputQueued() const override { return line_.unsent(); }
  void discardInput() override { line_.discardReceived(); }
  void discardOutput() override { line_.discardUnsent(); }

  // The line takes whatever is sent: there is always room.
  LineEvents wait(int extraFd, bool wantRoom, std::int64_t until) override {
    const SteadyClock::time_point deadline = steadyTime(until);
    LineEvents events;
    for (;;) {
      // A drained line counts as input too, so that the caller reads and finds the end instead of
      // waiting for bytes that cannot come. Input is tested before room and before the deadline,
      // so waiting bytes are reported even when `until` has already passed.
      if (line_.available() > 0 || line_.drained()) {
        events.input = true;
        return events;
      }
      // With room wanted the call never sleeps.
      if (wantRoom) {
        events.room = true;
        return events;
      }
      if (SteadyClock::now() >= deadline) {
        events.timedOut = true;
        return events;
      }
      line_.wait(deadline, extraFd);
      if (extraFd >= 0 && line_.available() == 0 && SteadyClock::now() < deadline) {
        events.extraFd = true;  // the only other thing that ends the line's wait early
        return events;
      }
    }
  }

  bool waitUntilSent(std::int64_t deadline) override { return line_.flush(steadyTime(deadline)); }

  std::vector<std::string> notices() const override { return {}; }
  std::string failure() const override { return {}; }
  std::vector<std::string> takeEvents() override { return {}; }

 private:
  PacedLine& line_;
  long speed_;
  const std::string name_ = "the terminal's line";
};

// The inverse of steadyTime: both count from the steady clock's own zero, so a value from here
// plus a delay is a valid deadline for sleepUntil or the device's wait.
std::int64_t TerminalPort::Clock::now() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch())
      .count();
}

void TerminalPort::Clock::sleepUntil(std::int64_t when, int extraFd) {
  line_.runUntil(steadyTime(when), extraFd);
}

std::string TerminalPort::lineName(int port) const {
  return "COM" + std::to_string(port + 1);
}

std::unique_ptr<LineDevice> TerminalPort::open(int port, LineOpenFailure& failure) {
  if (port != kTerminalPort) {
    failure = {SWCINVALIDPORT, lineName(port) + ": paxterm has one port, COM1"};
    return nullptr;
  }
  return std::make_unique<Device>(line_, speed_);
}

// port_ is built before services_, which takes references to it and to its clock; the order of the
// members in the class must stay so.
TerminalServices::TerminalServices(PacedLine& line, long speed)
    : port_(line, speed), services_(port_, port_.clock()) {
  services_.SWOPENCOM(kTerminalPort, kQueueBytes, kQueueBytes);
}

// Both places must be empty: the line may have handed over its last byte while the services'
// receive queue still holds it. A missing count is taken as 0.
bool lineDrained(SerialServices& serial, PacedLine& line) {
  return line.drained() && serial.SWGRXCOUNT(kTerminalPort).value_or(0) == 0;
}

Bytes discardWhatCame(SerialServices& serial) {
  Bytes taken;
  // Bytes are taken one by one because the caller gets them back; the loop ends when the count is
  // 0 or unavailable.
  while (serial.SWGRXCOUNT(kTerminalPort).value_or(0) > 0) {
    taken.push_back(static_cast<char>(serial.SWRXCHAR(kTerminalPort).value_or(0)));
  }
  serial.SWFLUSHRX(kTerminalPort);
  return taken;
}

}  // namespace paxlnk
