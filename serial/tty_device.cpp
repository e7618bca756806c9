#include "serial/tty_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/monotonic_time.h"
#include "host/device_holders.h"
#include "host/device_probe.h"
#include "serial/line_settings.h"

namespace paxlnk {
namespace {

constexpr int kDtrRts = TIOCM_DTR | TIOCM_RTS;

// How a refusal is told: the device is held by another program, or it failed otherwise.
enum class Refusal { InUse, Failed };

std::unique_ptr<TtyDevice> refuse(OpenFailure& failure, Refusal refusal, int error,
                                  const std::string& step, const std::string& reason) {
  failure.inUse = refusal == Refusal::InUse;
  failure.error = error;
  failure.step = step;
  failure.reason = reason;
  return nullptr;
}

std::string osReason(int errorNumber) {
  return std::strerror(errorNumber);
}

// Refuses with the errno of the step that just failed: "<path>: <what> (<OS text>)".
std::unique_ptr<TtyDevice> refuseStep(OpenFailure& failure, const std::string& path,
                                      const char* what) {
  int error = errno;
  return refuse(failure, Refusal::Failed, error, what,
                path + ": " + what + " (" + osReason(error) + ")");
}

// A pseudo-terminal has no modem lines: its driver answers ENOTTY (or EINVAL).
bool lacksModemLines(int errorNumber) {
  return errorNumber == ENOTTY || errorNumber == EINVAL;
}

constexpr std::int64_t kNanosecondsPerMillisecond = 1'000'000;

// A USB adapter whose latency timer is still above 1 ms; empty for any other device.
std::optional<SlowAdapter> slowAdapter(const std::optional<SerialDeviceInfo>& info,
                                       const std::string& path) {
  if (!info || !info->usb || !info->latencyTimerMs || *info->latencyTimerMs <= 1) {
    return std::nullopt;
  }
  return SlowAdapter{path, info->driver, *info->latencyTimerMs};
}

// How long the hardware holds received bytes back: a USB adapter sends them on at its latency
// timer (a millisecond at least, the USB frame, where the driver does not say); a UART's FIFO
// holds them a few byte times, which the protocol's quiet already allows for.
std::int64_t holdBackOf(const SerialDeviceInfo& info) {
  if (!info.usb) return 0;
  return std::max(1, info.latencyTimerMs.value_or(1)) * kNanosecondsPerMillisecond;
}

}  // namespace

const DeviceSurroundings& realSurroundings() {
  static const DeviceSurroundings real{HostFiles("/"), ioctlDriverFlags};
  return real;
}

std::unique_ptr<TtyDevice> TtyDevice::open(const std::string& path, OpenFailure& failure,
                                           const DeviceSurroundings& around) {
  // A program that keeps the UUCP convention says so with a lock file; it may not have
  // made the device exclusive, so this is looked at before the device is touched at all.
  if (std::vector<DeviceHolder> holders = lockFileHolders(around.host, path); !holders.empty()) {
    return refuse(failure, Refusal::InUse, EBUSY, "in use by another program",
                  path + ": in use by another program (" + holders.front().lockFile + ")");
  }
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    int error = errno;
    // EBUSY: another program made the device exclusive with TIOCEXCL.
    return refuse(failure, error == EBUSY ? Refusal::InUse : Refusal::Failed, error, "",
                  path + ": " + osReason(error));
  }
  if (!::isatty(fd.get())) {
    int error = errno;
    return refuse(failure, Refusal::Failed, error, "not a serial device",
                  path + ": not a serial device (" + osReason(error) + ")");
  }
  // The lock is taken on the open device, so every path to it (a symlink, another name of
  // the same node) meets the same lock.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    if (error == EWOULDBLOCK) {
      return refuse(failure, Refusal::InUse, error, "in use by another program",
                    path + ": in use by another program (" + osReason(error) + ")");
    }
    return refuseStep(failure, path, "cannot lock it");
  }
  termios saved{};
  if (::tcgetattr(fd.get(), &saved) != 0) {
    return refuseStep(failure, path, "cannot read its settings");
  }

  // From here on the device object puts back what it changes, on every path out.
  std::unique_ptr<TtyDevice> device(new TtyDevice(std::move(fd), path, saved));
  if (::ioctl(device->fd(), TIOCEXCL) != 0) {
    return refuseStep(failure, path, "cannot make it exclusive");
  }
  int lines = 0;
  if (::ioctl(device->fd(), TIOCMGET, &lines) == 0) {
    device->savedModemLines_ = lines;
  } else if (!lacksModemLines(errno)) {
    return refuseStep(failure, path, "cannot read its modem lines");
  }

  termios raw = saved;
  makeRaw(raw);
  if (::tcsetattr(device->fd(), TCSANOW, &raw) != 0) {
    return refuseStep(failure, path, "cannot set raw mode");
  }
  if (device->savedModemLines_.has_value() && ::ioctl(device->fd(), TIOCMBIS, &kDtrRts) != 0) {
    return refuseStep(failure, path, "cannot raise DTR and RTS");
  }
  device->driverFlags_ = around.driverFlags(device->fd());
  device->savedDriverFlags_ = askForLowLatency(*device->driverFlags_);
  // Read after the low-latency request, which makes some drivers lower their timer.
  const std::optional<SerialDeviceInfo> hardware = probeDevice(around.host, path);
  device->slowAdapter_ = slowAdapter(hardware, path);
  if (hardware) {
    device->kind_ = LineKind::SerialHardware;
    device->holdBack_ = holdBackOf(*hardware);
  }
  device->byteTime_ = device->byteTimeInForce();
  failure = OpenFailure{};
  return device;
}

TtyDevice::TtyDevice(UniqueFd fd, std::string path, const termios& saved)
    : fd_(std::move(fd)), path_(std::move(path)), savedSettings_(saved) {}

TtyDevice::~TtyDevice() {
  restore();
}

// The settings return with TCSANOW: TCSAFLUSH, like tcflush(TCOFLUSH), would throw away bytes
// the other side has not read yet, and on a pseudo-terminal tcdrain() does not wait for them.
// The owner has already waited for the output to leave.
void TtyDevice::restore() {
  ::tcsetattr(fd(), TCSANOW, &savedSettings_);
  if (savedDriverFlags_.has_value()) driverFlags_->write(*savedDriverFlags_);
  if (savedModemLines_.has_value()) {
    int raise = *savedModemLines_ & kDtrRts;
    int lower = ~*savedModemLines_ & kDtrRts;
    if (raise != 0) ::ioctl(fd(), TIOCMBIS, &raise);
    if (lower != 0) ::ioctl(fd(), TIOCMBIC, &lower);
  }
  // The exclusive flag belongs to the tty, not to this descriptor: on a pseudo-terminal whose
  // master stays open it would outlive the close and lock everyone else out.
  ::ioctl(fd(), TIOCNXCL);
}

TransferResult TtyDevice::read(std::span<std::uint8_t> room) {
  ssize_t n = ::read(fd(), room.data(), room.size());
  if (n < 0) return {0, errno};
  if (n == 0) return {0, hungUp_ ? 0 : EAGAIN};
  if (n > 0 && wroteSinceRead_) {
    ++answers_;
    wroteSinceRead_ = false;
  }
  return {static_cast<std::size_t>(n), 0};
}

TransferResult TtyDevice::write(std::span<const std::uint8_t> bytes) {
  ssize_t n = ::write(fd(), bytes.data(), bytes.size());
  if (n < 0) return {0, errno};
  if (n > 0) wroteSinceRead_ = true;
  return {static_cast<std::size_t>(n), 0};
}

std::size_t TtyDevice::outputQueued() const {
  int queued = 0;
  if (::ioctl(fd(), TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<std::size_t>(queued);
}

void TtyDevice::discardInput() {
  ::tcflush(fd(), TCIFLUSH);
}

void TtyDevice::discardOutput() {
  ::tcflush(fd(), TCOFLUSH);
}

bool TtyDevice::configure(long speedWanted, int parity, int dataBits, int stopBits) {
  termios settings{};
  if (::tcgetattr(fd(), &settings) != 0) return false;
  bool complete = applyCharacterFormat(settings, parity, dataBits, stopBits);
  if (std::optional<speed_t> code = speedCode(speedWanted)) {
    ::cfsetispeed(&settings, *code);
    ::cfsetospeed(&settings, *code);
  } else {
    complete = false;
  }
  // A driver takes what it can of a request and may refuse the rest (a pseudo-terminal keeps
  // 8 data bits and no parity), so what counts is what it reports back.
  ::tcsetattr(fd(), TCSANOW, &settings);
  byteTime_ = byteTimeInForce();
  termios inForce{};
  if (::tcgetattr(fd(), &inForce) != 0) return false;
  constexpr tcflag_t kFormatBits = CSIZE | CSTOPB | PARENB | PARODD
#ifdef CMSPAR
                                   | CMSPAR
#endif
      ;
  return complete && ::cfgetospeed(&inForce) == ::cfgetospeed(&settings) &&
         (inForce.c_cflag & kFormatBits) == (settings.c_cflag & kFormatBits);
}

long TtyDevice::speed() const {
  termios settings{};
  if (::tcgetattr(fd(), &settings) != 0) return 0;
  return bitsPerSecond(::cfgetospeed(&settings));
}

std::int64_t TtyDevice::byteTimeInForce() const {
  termios settings{};
  if (::tcgetattr(fd(), &settings) != 0) return 0;
  const long bitRate = bitsPerSecond(::cfgetospeed(&settings));
  if (bitRate <= 0) return 0;
  return bitsPerCharacter(settings) * kNanosecondsPerSecond / bitRate;
}

std::vector<std::string> TtyDevice::notices() const {
  if (!slowAdapter_) return {};
  return {latencyAdvice(*slowAdapter_, answers_)};
}

LineEvents TtyDevice::wait(int extraFd, bool wantRoom, std::int64_t until) {
  pollfd watched[2] = {
      {fd(), static_cast<short>(POLLIN | (wantRoom ? POLLOUT : 0)), 0},
      {extraFd, POLLIN, 0},
  };
  LineEvents events;
  const int ready = pollUntil({watched, extraFd >= 0 ? 2u : 1u}, monotonicInstant(until));
  if (ready <= 0) {  // the time came, or a signal arrived: the caller looks at both
    events.timedOut = true;
    return events;
  }
  const short lineEvents = watched[0].revents;
  if ((lineEvents & (POLLHUP | POLLERR)) != 0) hungUp_ = true;
  events.input = (lineEvents & (POLLIN | POLLHUP | POLLERR)) != 0;
  events.room = (lineEvents & POLLOUT) != 0;
  events.extraFd = extraFd >= 0 && (watched[1].revents & POLLIN) != 0;
  return events;
}

bool TtyDevice::waitUntilSent(std::int64_t deadline) {
  constexpr std::int64_t kShortestPause = 1'000'000;  // 1 ms
  constexpr std::int64_t kLongestPause = 50'000'000;  // 50 ms
  for (std::size_t queued = outputQueued(); queued > 0; queued = outputQueued()) {
    const std::int64_t left = deadline - monotonicNanoseconds();
    if (left <= 0) return false;
    std::int64_t pause = std::max(static_cast<std::int64_t>(queued) * byteTime_, kShortestPause);
    pause = std::min({pause, kLongestPause, left});
    sleepUntil(monotonicInstant(monotonicNanoseconds() + pause));
  }
  ::tcdrain(fd());
  return true;
}

}  // namespace paxlnk
