/*
 * Puts a serial device in raw 8N1 at the wanted speed and gives it its old settings back at the
 * end. open() reads those settings before it changes anything and hands them to the endpoint,
 * whose destructor writes them back once the output has drained.
 */
#include "sim/paxterm/device_endpoint.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "serial/line_settings.h"

namespace paxlnk {

std::unique_ptr<DeviceEndpoint> DeviceEndpoint::open(const std::string& path, long speed,
                                                     std::string& error) {
  // Looked up before the device is opened, so an unknown speed leaves the device untouched.
  const std::optional<speed_t> constant = speedCode(speed);
  if (!constant) {
    error = path + ": " + std::to_string(speed) + " bit/s is not a speed a serial port offers";
    return nullptr;
  }
  // O_NONBLOCK keeps the open from waiting for a carrier; O_NOCTTY keeps the device from becoming
  // the controlling terminal.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  termios original{};
  if (::tcgetattr(fd.get(), &original) != 0) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  termios mode = original;
  ::cfmakeraw(&mode);
  mode.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
  mode.c_cflag |= CS8 | CLOCAL | CREAD;
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  ::cfsetispeed(&mode, *constant);
  ::cfsetospeed(&mode, *constant);
  if (::tcsetattr(fd.get(), TCSANOW, &mode) != 0) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  ::tcflush(fd.get(), TCIOFLUSH);
  return std::unique_ptr<DeviceEndpoint>(new DeviceEndpoint(std::move(fd), original, speed));
}

long DeviceEndpoint::speedInSettings() const {
  // Asks the device instead of returning speed_, so a change made by someone else shows.
  termios mode{};
  if (::tcgetattr(fd_.get(), &mode) != 0) return 0;
  return bitsPerSecond(::cfgetospeed(&mode));
}

DeviceEndpoint::~DeviceEndpoint() {
  // The last reply must leave the wire before the old settings (often a lower speed) return.
  ::tcdrain(fd_.get());
  ::tcsetattr(fd_.get(), TCSANOW, &original_);
}

}  // namespace paxlnk
