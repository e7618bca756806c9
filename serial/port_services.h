#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "serial/countdown_timers.h"
#include "serial/line_clock.h"
#include "serial/line_opener.h"
#include "serial/serial_port.h"
#include "serial/serial_services.h"

namespace paxlnk {

// The serial and timer services, the one implementation (how they work: the principles of
// operation in serial/serial_services.h): port n is the line `opener` opens for it, its queues
// kept here (serial/serial_port.h); ticks, countdowns and every wait run on `clock`. The same
// code serves a tty, the simulated line in virtual time and paxterm's line.
//
// Who moves queued output: SWRXCHAR, SWRXEMPTY, SWGRXCOUNT, SWGTXSPACE, the waits and
// SWCLOSECOM first hand the port's queued output to its line, SWWAIT that of every open port
// at each tick, and SWTXCHAR only when its queue is full. SWGTIMER only reads the clock and
// moves nothing: the polling loops call a port operation on every pass anyway.
//
// Works with any number of open ports, one included (a station runs an object per port, each
// on its own thread); objects share no state. Destruction closes every port still open, as
// SWCLOSECOM does.
class PortServices final : public SerialServices {
 public:
  // `opener` and `clock` must outlive the services.
  PortServices(LineOpener& opener, LineClock& clock) : opener_(opener), clock_(clock) {}
  ~PortServices() override = default;
  PortServices(const PortServices&) = delete;
  PortServices& operator=(const PortServices&) = delete;

  // SWCSUCCESSFUL; SWCINVALIDPORT for a port outside 0..7; SWCPORTINUSE when another program
  // holds the line, or this port is already open here; SWCNOMEMORY for a queue size below
  // 1; SWCNOPORT for any other failure to open or set up the line. openFailure() tells why.
  int SWOPENCOM(int port, int rxQueueSize, int txQueueSize) override;
  // SWCSUCCESSFUL when the line now runs at that speed and format; SWCNOPORT when any part
  // was not taken (a speed not offered, an invalid code, a driver that refused it): the
  // parts that were valid are in force, the others as they were.
  std::optional<int> SWSETUART(int port, long speed, int parity, int dataBits,
                               int stopBits) override;
  // SWCSUCCESSFUL, or SWCNOPORT when bytes could not be handed on within the wait.
  std::optional<int> SWCLOSECOM(int port, int options) override;
  std::optional<long> SWGETBAUD(int port) override;
  std::optional<int> SWFLUSHTX(int port) override;
  std::optional<int> SWFLUSHRX(int port) override;
  std::optional<int> SWTXCHAR(int port, int byte) override;
  void sendQueued(int port) override;
  std::optional<int> SWRXCHAR(int port) override;
  std::optional<bool> SWRXEMPTY(int port) override;
  std::optional<int> SWGRXCOUNT(int port) override;
  std::optional<int> SWGTXSPACE(int port) override;

  void SWWAIT(int ticks) override;
  int SWCRTTIMER(int slot, long ticks) override;
  long SWGTIMER(int slot) override;
  int SWDSYTIMER(int slot) override;
  std::int64_t nanosecondsNow() override { return clock_.now(); }
  std::optional<LineTiming> lineTiming(int port) override;

  // On a port that is not open this still waits for `extraFd` or the next tick.
  void waitForActivity(int port, int extraFd) override;
  // A quiet wait lasts at most 18 ticks (about a second): a stop signal that lands just
  // before it begins is seen when it ends.
  void waitForActivityUpTo(int port, int extraFd, long ticks) override;
  void waitForActivityUntil(int port, int extraFd, std::int64_t nanoseconds) override;
  // serial/paced_wait.h; on a port that is not open, an ordinary wait.
  long sleepWhileBytesArrive(int port, int extraFd, long bytes) override;

  std::string openFailure(int port) const override;
  std::string lineFailure(int port) const override;
  bool lineEndedAtOnce(int port) const override;
  bool farEndHeard(int port) const override;
  std::vector<std::string> notices() const override;
  std::vector<std::string> takeLineEvents(int port) override;

 private:
  SerialPort* openPort(int port) const;
  std::int64_t startOfNextTick() const;
  void pushAllOutput();
  // Bytes read from and written to every open port so far.
  unsigned long bytesMoved() const;
  // Waits on the port (or, when it is not open, on `extraFd` alone) until `until`.
  void waitUntil(int port, int extraFd, std::int64_t until);
  // After every wait: whether it was quiet (it ran to `until`, and nothing was arriving), and
  // a stop request thrown.
  void waited(bool mayBeQuiet, std::int64_t until);

  LineOpener& opener_;
  LineClock& clock_;
  CountdownTimers timers_;
  std::array<std::unique_ptr<SerialPort>, kPortCount> ports_;
  std::map<int, std::string> openFailures_;
  std::vector<std::string> closedPortNotices_;
  // What the last wait saw: whether it ran to its end, and the bytes moved by then.
  bool lastWaitQuiet_ = false;
  unsigned long bytesMovedAtLastWait_ = 0;
};

}  // namespace paxlnk
