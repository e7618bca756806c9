#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "host/host_files.h"
#include "host/latency_advice.h"
#include "host/open_failure_text.h"
#include "serial/driver_flags.h"
#include "serial/line_device.h"

namespace paxlnk {

// What opening a device reaches besides the device's own settings: the driver's serial flags
// and the machine's files (sysfs, lock files). Tests give a fake driver and a fake tree.
struct DeviceSurroundings {
  HostFiles host;
  DriverFlagsFactory driverFlags;
};
// The machine itself: "/" and the real ioctl()s.
const DeviceSurroundings& realSurroundings();

// One serial device (a UART, a USB adapter, a pseudo-terminal's slave) held open for exclusive
// use in raw mode, as a line device. Opening saves the device's termios settings and modem
// lines; destruction puts them back, gives up the exclusive use and closes the device. It does
// not wait for output: draining belongs to the owner, which knows what it still holds (see
// waitUntilSent()).
class TtyDevice final : public LineDevice {
 public:
  // Opens `path` non-blocking, refuses a device that is not a terminal or that another
  // program holds (a UUCP lock file with a live PID, looked at before the device is touched;
  // flock on the device itself, plus TIOCEXCL), puts it in raw mode, raises DTR and RTS and
  // asks the driver for low latency where it offers it. On failure returns null and fills
  // `failure`.
  static std::unique_ptr<TtyDevice> open(const std::string& path, OpenFailure& failure,
                                         const DeviceSurroundings& around = realSurroundings());

  TtyDevice(const TtyDevice&) = delete;
  TtyDevice& operator=(const TtyDevice&) = delete;
  ~TtyDevice() override;

  const std::string& name() const override { return path_; }

  // A speed this platform does not offer, and each invalid format value, leave that part as
  // it was; true when everything asked for is in force, as read back from the device.
  bool configure(long speed, int parity, int dataBits, int stopBits) override;
  // Read back from the device (0 when it cannot be told).
  long speed() const override;
  // What kind of line this is and how long it holds received bytes back, as found at the
  // open: hardware behind the tty (a UART, a USB adapter) paces its bytes for real; a
  // pseudo-terminal, or any other tty sysfs describes no hardware for, does not. The byte
  // time is that of the settings in force.
  LineTiming timing() const override { return {kind_, byteTime_, holdBack_}; }

  // One read(), one write(). A raw tty's read of an empty queue gives 0 bytes, as the end of
  // a stream would: it is {0, EAGAIN} unless a wait has seen the device hang up.
  TransferResult read(std::span<std::uint8_t> room) override;
  TransferResult write(std::span<const std::uint8_t> bytes) override;
  // TIOCOUTQ; 0 when the driver cannot tell, as a pseudo-terminal's, whose bytes reach the
  // other side at write().
  std::size_t outputQueued() const override;
  void discardInput() override;
  void discardOutput() override;

  // ppoll() on the device and `extraFd`, `until` taken as CLOCK_MONOTONIC time.
  LineEvents wait(int extraFd, bool wantRoom, std::int64_t until) override;
  // Polls TIOCOUTQ until the output queue is empty or `deadline` passes; then lets the driver
  // finish the character in the transmitter (tcdrain, which returns at once on a
  // pseudo-terminal). Never discards output.
  bool waitUntilSent(std::int64_t deadline) override;

  // For a USB adapter whose latency timer is still above 1 ms after the open: what it cost
  // so far and how to set it to 1 ms (see latency_advice.h).
  std::vector<std::string> notices() const override;
  // The errno of the failing read or write, or the hang-up, says it all.
  std::string failure() const override { return {}; }
  // A tty carries nothing but data.
  std::vector<std::string> takeEvents() override { return {}; }

 private:
  TtyDevice(UniqueFd fd, std::string path, const termios& saved);
  int fd() const { return fd_.get(); }
  void restore();
  // How long one character takes at the settings in force (0 when the speed is not known).
  std::int64_t byteTimeInForce() const;

  UniqueFd fd_;
  std::string path_;
  termios savedSettings_;
  std::optional<int> savedModemLines_;  // empty for a device without modem lines (a pty)
  std::unique_ptr<DriverFlags> driverFlags_;
  std::optional<int> savedDriverFlags_;  // set when the open changed them
  std::optional<SlowAdapter> slowAdapter_;
  LineKind kind_ = LineKind::PseudoTerminal;
  std::int64_t byteTime_ = 0;
  std::int64_t holdBack_ = 0;
  // A wait saw the device hang up (POLLHUP, POLLERR): an empty read is the end of the line.
  bool hungUp_ = false;
  // Reads that brought bytes after something was written: the answers the line waited for.
  unsigned long answers_ = 0;
  bool wroteSinceRead_ = false;
};

}  // namespace paxlnk
