#pragma once

#include <array>
#include <optional>

#include "serial/serial_services.h"
#include "sim/paxterm/paced_line.h"

namespace paxlnk {

// The port number under which paxterm's line is known to the protocol code.
inline constexpr int kTerminalPort = 0;

// The serial and tick timer services over paxterm's line, so that the terminal reads packets
// with the project's own BUFF2STRIN and sends them with its own SEND4ACK.
//
// There is one port, kTerminalPort, open from the start; the others give no value. Ticks are
// 1/18.2 s of the steady clock. Once the computer has closed the line and everything it sent
// has been taken, every countdown reads as run out: nothing can arrive any more, so no wait
// is worth its time.
class LineServices final : public SerialServices {
 public:
  // `speed`: what SWGETBAUD reports.
  LineServices(PacedLine& line, long speed);

  int SWOPENCOM(int port, int rxQueueSize, int txQueueSize) override;
  std::optional<int> SWSETUART(int port, long speed, int parity, int dataBits,
                               int stopBits) override;
  std::optional<int> SWCLOSECOM(int port, int options) override;
  std::optional<long> SWGETBAUD(int port) override;
  std::optional<int> SWFLUSHTX(int port) override;
  std::optional<int> SWFLUSHRX(int port) override;
  std::optional<int> SWTXCHAR(int port, int byte) override;
  std::optional<int> SWRXCHAR(int port) override;
  std::optional<bool> SWRXEMPTY(int port) override;
  std::optional<int> SWGRXCOUNT(int port) override;
  std::optional<int> SWGTXSPACE(int port) override;

  void SWWAIT(int ticks) override;
  int SWCRTTIMER(int slot, long ticks) override;
  long SWGTIMER(int slot) override;
  int SWDSYTIMER(int slot) override;
  std::int64_t nanosecondsNow() override;
  // A pseudo-terminal or a device at the speed paxterm was given.
  std::optional<LineTiming> lineTiming(int port) override;

  void waitForActivity(int port, int extraFd) override;
  std::string openFailure(int) const override { return {}; }

  // Countdowns started so far: one per attempt of an acknowledged send.
  long timersStarted() const { return timersStarted_; }

  // Room for the longest data packet a 16-bit record length allows.
  static constexpr int kTransmitCapacity = 65536;

 private:
  bool isLine(int port) const { return port == kTerminalPort; }
  // Bytes queued with SWTXCHAR since the last other call: they go on the line as one burst.
  void sendQueued();

  PacedLine& line_;
  long speed_;
  Bytes queued_;
  std::array<std::optional<SteadyClock::time_point>, kTimerSlots> timers_{};
  long timersStarted_ = 0;
};

}  // namespace paxlnk
