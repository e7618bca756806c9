#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "serial/countdown_timers.h"
#include "serial/serial_port.h"
#include "serial/serial_services.h"
#include "serial/tick_clock.h"

namespace paxlnk {

// The serial and timer services on Linux: port n is the device devicePathForPort(n) names
// (serial/port_path.h), driven through termios; ticks and timers run on CLOCK_MONOTONIC.
//
// Who moves queued output: SWRXCHAR, SWRXEMPTY, SWGRXCOUNT, SWGTXSPACE, waitForActivity and
// SWCLOSECOM first hand the port's queued output to the kernel, SWWAIT that of every open
// port at each tick, and SWTXCHAR only when its queue is full. So a packet queued with
// SWTXCHAR leaves in one write() at the next of these calls, and sleepWhileBytesArrive hands
// it on before it sleeps. SWGTIMER only reads the clock and moves nothing: the polling loops
// call a port operation on every pass anyway.
//
// Destruction closes every port still open, as SWCLOSECOM does.
class LinuxSerialServices final : public SerialServices {
 public:
  // `around`: the machine's files and driver flags the ports are opened with; it must
  // outlive the services.
  explicit LinuxSerialServices(const DeviceSurroundings& around = realSurroundings())
      : around_(&around) {}
  // Services for one port only, as each port of a station has services of its own: port
  // `port` (0 = COM1, up to 98 = COM99) on `devicePath`; every other port number is refused
  // as SWCINVALIDPORT. Its timers and waits are this port's alone.
  LinuxSerialServices(int port, std::string devicePath,
                      const DeviceSurroundings& around = realSurroundings())
      : around_(&around), only_(OnlyPort{port, std::move(devicePath)}) {}
  ~LinuxSerialServices() override = default;

  // SWCSUCCESSFUL; SWCINVALIDPORT for a port outside 0..7; SWCPORTINUSE when another program
  // holds the device, or this port is already open here; SWCNOMEMORY for a queue size below
  // 1; SWCNOPORT for any other failure to open or set up the device. openFailure() tells why.
  int SWOPENCOM(int port, int rxQueueSize, int txQueueSize) override;
  // SWCSUCCESSFUL when the device now runs at that speed and format; SWCNOPORT when any part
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
  std::optional<int> SWRXCHAR(int port) override;
  std::optional<bool> SWRXEMPTY(int port) override;
  std::optional<int> SWGRXCOUNT(int port) override;
  std::optional<int> SWGTXSPACE(int port) override;

  void SWWAIT(int ticks) override;
  int SWCRTTIMER(int slot, long ticks) override;
  long SWGTIMER(int slot) override;
  int SWDSYTIMER(int slot) override;
  // CLOCK_MONOTONIC.
  std::int64_t nanosecondsNow() override;
  std::optional<LineTiming> lineTiming(int port) override;

  // On a port that is not open this still waits for `extraFd` or the next tick.
  void waitForActivity(int port, int extraFd) override;
  // A quiet wait lasts at most 18 ticks (about a second): a stop signal that lands just
  // before it begins is seen when it ends.
  void waitForActivityUpTo(int port, int extraFd, long ticks) override;
  // The sleep watches only `extraFd`; with output still queued (the kernel had no room) it
  // is an ordinary wait, which hands the output on as room comes.
  long sleepWhileBytesArrive(int port, int extraFd, long bytes) override;

  std::string openFailure(int port) const override;
  // Why an open port's line stopped working (see SerialPort::lineFailure); empty otherwise.
  std::string lineFailure(int port) const override;
  std::vector<std::string> notices() const override;

 private:
  struct OnlyPort {
    int port = 0;
    std::string devicePath;
  };

  // Where port `port` is kept in ports_; empty for a port these services do not have.
  std::optional<std::size_t> slotOf(int port) const;
  std::string devicePathOf(int port) const;
  SerialPort* openPort(int port) const;
  void pushAllOutput();
  // Bytes read from and written to every open port so far.
  unsigned long bytesMoved() const;
  void waitUntil(int port, int extraFd, const timespec& until);

  const DeviceSurroundings* around_;
  std::optional<OnlyPort> only_;
  TickClock clock_;
  CountdownTimers timers_{clock_};
  std::array<std::unique_ptr<SerialPort>, kPortCount> ports_;
  std::map<int, std::string> openFailures_;
  std::vector<std::string> closedPortNotices_;
  // What the last wait saw: whether it ran to its end, and the bytes moved by then.
  bool lastWaitQuiet_ = false;
  unsigned long bytesMovedAtLastWait_ = 0;
};

std::unique_ptr<SerialServices> makeLinuxSerialServices();

}  // namespace paxlnk
