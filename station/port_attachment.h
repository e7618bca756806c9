#pragma once

#include <chrono>
#include <string>

namespace paxlnk {

// How a station's port reaches its device: opening it, and waiting for it while it is not
// there (a cradle unplugged, a device server restarting). The worker and its held transfer
// (station/line_return.h) go through this; the tty one (station/tty_attachment.h) is what a
// station runs on, tests give a simulated one.
class PortAttachment {
 public:
  enum class Opened {
    Yes,      // open, at the port's speed
    Missing,  // no device there: it is gone, and waited for
    Refused,  // a device is there but did not open (permissions, in use): tried again
  };
  struct Attempt {
    Opened opened = Opened::Missing;
    std::string why;  // for Missing and Refused, as the user is told
  };

  virtual ~PortAttachment() = default;
  // Opens the port and sets its speed.
  virtual Attempt open() = 0;
  // Waits until the device may have come or changed (a name appeared, its permissions were
  // set), or `limit` has passed, without CPU to speak of. A stop request ends it
  // (StopRequested).
  virtual void awaitChange(std::chrono::milliseconds limit) = 0;
};

}  // namespace paxlnk
