#pragma once

#include "serial/line_opener.h"
#include "serial/tty_device.h"

namespace paxlnk {

// This machine's ports: port n is the line that devicePathForPort(n) names (serial/port_path.h:
// the value of PAXLNK_COM<n+1>, else /dev/ttyS<n>), opened as a tty device. A port that does
// not open is explained as the host sees it (host/open_failure_text.h): who holds the device,
// whether this user may open it, what is there instead. A network port word in the variable
// would be one more case here, beside the tty.
class PortOpener final : public LineOpener {
 public:
  // `around`: the machine's files and driver flags the devices are opened with; it must
  // outlive the opener.
  explicit PortOpener(const DeviceSurroundings& around = realSurroundings()) : around_(around) {}

  std::string lineName(int port) const override;
  std::unique_ptr<LineDevice> open(int port, LineOpenFailure& failure) override;

 private:
  const DeviceSurroundings& around_;
};

}  // namespace paxlnk
