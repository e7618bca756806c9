#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace paxlnk {

// The serial driver's ASYNC_* flags of an open device (TIOCGSERIAL / TIOCSSERIAL), behind an
// interface so that tests can give a fake driver.
class DriverFlags {
 public:
  virtual ~DriverFlags() = default;
  // Empty when the driver keeps no such flags or refuses to tell: a pseudo-terminal (ENOTTY),
  // drivers without it (EINVAL and the like). That is not an error.
  virtual std::optional<int> read() = 0;
  // Sets them, the driver's other serial settings unchanged; false when it refused.
  virtual bool write(int flags) = 0;
};

using DriverFlagsFactory = std::function<std::unique_ptr<DriverFlags>(int fd)>;

// The real driver's flags through ioctl() on `fd` (which must outlive the object).
std::unique_ptr<DriverFlags> ioctlDriverFlags(int fd);

// Asks the driver for low latency (ASYNC_LOW_LATENCY: received bytes passed on at once; an
// FTDI adapter's driver then programs a 1 ms latency timer). An ordinary user may set this
// bit. Returns the flags to put back at close when it changed them; empty when there was
// nothing to change or the driver does not take it, which is never an error.
std::optional<int> askForLowLatency(DriverFlags& driver);

}  // namespace paxlnk
