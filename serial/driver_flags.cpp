/*
 * Reads and changes a serial driver's flags through ioctl() on a descriptor it does not close.
 * askForLowLatency works on the interface alone: it reads the flags, writes them with one bit
 * added and returns the earlier value.
 */
#include "serial/driver_flags.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace paxlnk {
namespace {

class IoctlDriverFlags final : public DriverFlags {
 public:
  explicit IoctlDriverFlags(int fd) : fd_(fd) {}

  std::optional<int> read() override {
    serial_struct settings{};
    if (::ioctl(fd_, TIOCGSERIAL, &settings) != 0) return std::nullopt;
    return settings.flags;
  }

  // TIOCSSERIAL takes the whole structure: the driver's current one, with the flags changed.
  bool write(int flags) override {
    serial_struct settings{};
    // Read afresh, because a zeroed structure would overwrite the driver's other settings.
    if (::ioctl(fd_, TIOCGSERIAL, &settings) != 0) return false;
    settings.flags = flags;
    return ::ioctl(fd_, TIOCSSERIAL, &settings) == 0;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<DriverFlags> ioctlDriverFlags(int fd) {
  return std::make_unique<IoctlDriverFlags>(fd);
}

std::optional<int> askForLowLatency(DriverFlags& driver) {
  std::optional<int> flags = driver.read();
  // A bit that is already set counts as no change, so the caller gets nothing to put back.
  if (!flags || (*flags & ASYNC_LOW_LATENCY) != 0) return std::nullopt;
  if (!driver.write(*flags | ASYNC_LOW_LATENCY)) return std::nullopt;
  return flags;
}

}  // namespace paxlnk
