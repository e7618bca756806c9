#pragma once

#include <memory>
#include <string>

#include "serial/line_device.h"

namespace paxlnk {

// Why a port's line did not open: the code SWOPENCOM gives (SWCPORTINUSE when another program
// holds it, SWCNOPORT otherwise) and what the user is told, the device or address and the
// OS's reason in it.
struct LineOpenFailure {
  int code = 0;
  std::string text;
};

// How the serial services reach the line behind a port number: the one place that knows what
// the ports are (the tty a variable or the default names, a simulated line, paxterm's own).
class LineOpener {
 public:
  virtual ~LineOpener() = default;

  // How port `port` (0 = COM1) is named in reports before it is open: "/dev/ttyUSB0".
  virtual std::string lineName(int port) const = 0;
  // Opens port `port`'s line for this program's exclusive use. Null on failure, with
  // `failure` filled.
  virtual std::unique_ptr<LineDevice> open(int port, LineOpenFailure& failure) = 0;
};

}  // namespace paxlnk
