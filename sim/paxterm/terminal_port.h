#pragma once

#include <memory>
#include <string>

#include "serial/line_clock.h"
#include "serial/line_opener.h"
#include "serial/port_services.h"
#include "sim/paxterm/paced_line.h"

namespace paxlnk {

// The port number under which paxterm's line is known to the protocol code.
inline constexpr int kTerminalPort = 0;

// paxterm's line as the serial services see it, so that the terminal reads packets with the
// project's own BUFF2STRIN and sends them with its own SEND4ACK, over the same services the
// computer runs (serial/port_services.h). Its one port, kTerminalPort, is the PacedLine: a
// pseudo-terminal (or a device) at the speed paxterm was given, which takes whatever is sent.
// Its clock is the steady clock, and a sleep of it keeps the line moving: bursts are written as
// they fall due and the computer's bytes read as they come, so their modelled arrival is on
// time however the terminal waits.
class TerminalPort final : public LineOpener {
 public:
  // `speed`: what the port reports (SWGETBAUD, and the byte time of its timing).
  TerminalPort(PacedLine& line, long speed) : line_(line), speed_(speed), clock_(line) {}

  LineClock& clock() { return clock_; }

  std::string lineName(int port) const override;
  std::unique_ptr<LineDevice> open(int port, LineOpenFailure& failure) override;

 private:
  class Device;
  class Clock final : public LineClock {
   public:
    explicit Clock(PacedLine& line) : line_(line) {}
    std::int64_t now() const override;
    void sleepUntil(std::int64_t when, int extraFd) override;

   private:
    PacedLine& line_;
  };

  PacedLine& line_;
  long speed_;
  Clock clock_;
};

// What paxterm's sessions run on: the serial services over the terminal's port, that port open
// from the start with queues that hold the longest data packet a 16-bit record length allows.
class TerminalServices {
 public:
  TerminalServices(PacedLine& line, long speed);
  TerminalServices(const TerminalServices&) = delete;
  TerminalServices& operator=(const TerminalServices&) = delete;

  SerialServices& serial() { return services_; }

  static constexpr int kQueueBytes = 65536;

 private:
  TerminalPort port_;
  PortServices services_;
};

// The computer closed the line and every byte it sent has been taken: nothing can come any
// more.
bool lineDrained(SerialServices& serial, PacedLine& line);

// Takes what has come for the port and is still to be read, and drops it; what was taken, for
// the trace.
Bytes discardWhatCame(SerialServices& serial);

}  // namespace paxlnk
