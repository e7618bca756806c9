#pragma once

#include "serial/line_opener.h"
#include "serial/tty_device.h"

namespace paxlnk {

// This machine's ports: port n is the line that devicePathForPort(n) names (host/port_path.h:
// the value of PAXLNK_COM<n+1>, else /dev/ttyS<n>). A device path is opened as a tty device,
// and a port that does not open is explained as the host sees it (host/open_failure_text.h):
// who holds the device, whether this user may open it, what is there instead. A network port
// word (rfc2217://HOST:PORT, tcp://HOST:PORT; serial/network/network_address.h) is connected to as
// a network line, and one that does not open is explained by the connection's own words: the
// address, the plain reason, the failed operation with the OS's text, what to do
// (serial/network/connect_failure_text.h), or which part of a malformed word is wrong, with an
// example. No lock reaches across machines: whether a second client is refused or takes
// over is the server's choice.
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
