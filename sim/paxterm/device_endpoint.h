#pragma once

#include <termios.h>

#include <memory>
#include <string>

#include "base/unique_fd.h"
#include "sim/paxterm/line_endpoint.h"

namespace paxlnk {

// An existing serial device, set to raw 8N1 at the given speed with no flow control; its
// settings are put back when the endpoint goes.
class DeviceEndpoint final : public LineEndpoint {
 public:
  // Empty, with the reason (path and OS error, or an unknown speed), on failure.
  static std::unique_ptr<DeviceEndpoint> open(const std::string& path, long speed,
                                              std::string& error);
  ~DeviceEndpoint() override;
  DeviceEndpoint(const DeviceEndpoint&) = delete;
  DeviceEndpoint& operator=(const DeviceEndpoint&) = delete;

  int fd() const override { return fd_.get(); }
  // A serial device cannot tell whether the computer is there: the handshake finds out.
  bool awaitComputer(WaitMask, std::string&) override { return true; }
  long speed() const override { return speed_; }
  long speedInSettings() const override;

 private:
  DeviceEndpoint(UniqueFd fd, termios original, long speed)
      : fd_(std::move(fd)), original_(original), speed_(speed) {}

  UniqueFd fd_;
  termios original_;
  long speed_;
};

}  // namespace paxlnk
