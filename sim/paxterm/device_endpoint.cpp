#include "sim/paxterm/device_endpoint.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace paxlnk {

bool speedConstant(long speed, speed_t& constant) {
  static constexpr std::pair<long, speed_t> kSpeeds[] = {
      {50, B50},           {75, B75},           {110, B110},         {134, B134},
      {150, B150},         {200, B200},         {300, B300},         {600, B600},
      {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
      {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
      {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
      {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
      {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
      {3500000, B3500000}, {4000000, B4000000},
  };
  for (auto [bits, value] : kSpeeds) {
    if (bits == speed) {
      constant = value;
      return true;
    }
  }
  return false;
}

std::unique_ptr<DeviceEndpoint> DeviceEndpoint::open(const std::string& path, long speed,
                                                     std::string& error) {
  speed_t constant{};
  if (!speedConstant(speed, constant)) {
    error = path + ": " + std::to_string(speed) + " bit/s is not a speed a serial port offers";
    return nullptr;
  }
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  termios original{};
  if (::tcgetattr(fd, &original) != 0) {
    error = path + ": " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  termios mode = original;
  ::cfmakeraw(&mode);
  mode.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
  mode.c_cflag |= CS8 | CLOCAL | CREAD;
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  ::cfsetispeed(&mode, constant);
  ::cfsetospeed(&mode, constant);
  if (::tcsetattr(fd, TCSANOW, &mode) != 0) {
    error = path + ": " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  ::tcflush(fd, TCIOFLUSH);
  return std::unique_ptr<DeviceEndpoint>(new DeviceEndpoint(fd, original, speed));
}

DeviceEndpoint::~DeviceEndpoint() {
  // The last reply must leave the wire before the old settings (often a lower speed) return.
  ::tcdrain(fd_);
  ::tcsetattr(fd_, TCSANOW, &original_);
  ::close(fd_);
}

}  // namespace paxlnk
