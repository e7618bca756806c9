#include "serial/port_opener.h"

#include "host/user_identity.h"
#include "serial/port_path.h"
#include "serial/serial_services.h"

namespace paxlnk {

std::string PortOpener::lineName(int port) const {
  return devicePathForPort(port);
}

std::unique_ptr<LineDevice> PortOpener::open(int port, LineOpenFailure& failure) {
  const std::string path = devicePathForPort(port);
  OpenFailure refused;
  std::unique_ptr<TtyDevice> device = TtyDevice::open(path, refused, around_);
  if (!device) {
    failure.code = refused.inUse ? SWCPORTINUSE : SWCNOPORT;
    failure.text =
        explainOpenFailure(refused, path, portVariableName(port), around_.host, currentIdentity());
  }
  return device;
}

}  // namespace paxlnk
