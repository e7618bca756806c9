#pragma once

#include <termios.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/unique_fd.h"
#include "host/host_files.h"
#include "host/latency_advice.h"
#include "host/open_failure_text.h"
#include "serial/driver_flags.h"
#include "serial/line_device.h"
#include "serial/serial_services.h"

namespace paxlnk {

// What opening a device reaches besides the device's own settings: the driver's serial flags
// and the machine's files (sysfs, lock files). Tests give a fake driver and a fake tree.
struct DeviceSurroundings {
  HostFiles host;
  DriverFlagsFactory driverFlags;
};
// The machine itself: "/" and the real ioctl()s.
const DeviceSurroundings& realSurroundings();

// One serial device held open for exclusive use in raw mode. Opening saves the device's
// termios settings and modem lines; destruction puts them back, gives up the exclusive use
// and closes the device. It does not wait for output: draining belongs to the owner, which
// knows what it still holds (see waitUntilSent()).
class PortDevice {
 public:
  // Opens `path` non-blocking, refuses a device that is not a terminal or that another
  // program holds (a UUCP lock file with a live PID, looked at before the device is touched;
  // flock on the device itself, plus TIOCEXCL), puts it in raw mode, raises DTR and
  // RTS and asks the driver for low latency where it offers it. On failure returns null and fills
  // `failure`.
  static std::unique_ptr<PortDevice> open(const std::string& path, OpenFailure& failure,
                                          const DeviceSurroundings& around = realSurroundings());

  PortDevice(const PortDevice&) = delete;
  PortDevice& operator=(const PortDevice&) = delete;
  ~PortDevice();

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }

  // One read() into `room`, one write() from `bytes`.
  TransferResult read(std::span<std::uint8_t> room);
  TransferResult write(std::span<const std::uint8_t> bytes);

  // Bytes written but not yet on the line (TIOCOUTQ; 0 when the driver cannot tell, as a
  // pseudo-terminal, whose bytes reach the other side at write()).
  int outputQueued() const;
  void discardInput();
  void discardOutput();

  // Sets the speed (bit/s) and character format. A speed this platform does not offer, and
  // each invalid format value, leave that part as it was. True when everything asked for is
  // now in force, as read back from the device.
  bool setLine(long speed, int parity, int dataBits, int stopBits);
  // The speed in force, read back from the device (0 when it cannot be told).
  long speed() const;
  // How long `bytes` characters take on the line at the speed and format in force (0 when
  // the speed is not known).
  std::int64_t nanosecondsToSend(std::size_t bytes) const;

  // Waits, polling TIOCOUTQ, until the output queue is empty or `deadline` passes; then lets
  // the driver finish the character in the transmitter (tcdrain, which returns at once on a
  // pseudo-terminal). False when the deadline passed first. Never discards output.
  bool waitUntilSent(const timespec& deadline);

  // For a USB adapter whose latency timer is still above 1 ms after the open: what it cost
  // so far and how to set it to 1 ms (see latency_advice.h). Empty otherwise.
  std::string latencyAdvice() const;

  // What kind of line this is and how long it holds received bytes back, as found at the
  // open: hardware behind the tty (a UART, a USB adapter) paces its bytes for real; a
  // pseudo-terminal, or any other tty sysfs describes no hardware for, does not.
  LineKind kind() const { return kind_; }
  std::int64_t holdBackNanoseconds() const { return holdBack_; }

 private:
  PortDevice(UniqueFd fd, std::string path, const termios& saved);
  void restore();

  UniqueFd fd_;
  std::string path_;
  termios savedSettings_;
  std::optional<int> savedModemLines_;  // empty for a device without modem lines (a pty)
  std::unique_ptr<DriverFlags> driverFlags_;
  std::optional<int> savedDriverFlags_;  // set when the open changed them
  std::optional<SlowAdapter> slowAdapter_;
  LineKind kind_ = LineKind::PseudoTerminal;
  std::int64_t holdBack_ = 0;
  // Reads that brought bytes after something was written: the answers the line waited for.
  unsigned long answers_ = 0;
  bool wroteSinceRead_ = false;
};

}  // namespace paxlnk
