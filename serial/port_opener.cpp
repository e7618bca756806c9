/*
 * Turns a port number into an open line: the name configured for the port decides between a
 * network connection and a tty device. A network word is recognised first, then the console check
 * may refuse the port, and only then is the tty opened. Each way of failing gives null and fills
 * the caller's `failure` with a code and a text.
 */
#include "serial/port_opener.h"

#include "base/environment.h"
#include "host/console_refusal.h"
#include "host/port_path.h"
#include "host/user_identity.h"
#include "serial/network/network_address.h"
#include "serial/network/network_line.h"
#include "serial/serial_services.h"

namespace paxlnk {
namespace {

std::unique_ptr<LineDevice> openNetworkPort(const std::string& word, LineOpenFailure& failure) {
  NetworkLineOpening opening = openNetworkLine(word);
  if (!opening.line) failure = {SWCNOPORT, std::move(opening.failure.reason)};
  return std::move(opening.line);
}

}  // namespace

std::string PortOpener::lineName(int port) const {
  return devicePathForPort(port);
}

std::unique_ptr<LineDevice> PortOpener::open(int port, LineOpenFailure& failure) {
  const std::string path = devicePathForPort(port);
  if (isNetworkPortWord(path)) return openNetworkPort(path, failure);
  if (std::optional<std::string> refusal =
          consoleRefusal(around_.host, port, processEnvironment(portVariableName(port).c_str()))) {
    failure = {SWCNOPORT, std::move(*refusal)};
    return nullptr;
  }
  OpenFailure refused;
  std::unique_ptr<TtyDevice> device = TtyDevice::open(path, refused, around_);
  if (!device) {
    // A device in use gets a code of its own, so the caller can tell it from the other failures
    // without reading the text.
    failure.code = refused.inUse ? SWCPORTINUSE : SWCNOPORT;
    failure.text =
        explainOpenFailure(refused, path, portVariableName(port), around_.host, currentIdentity());
  }
  return device;
}

}  // namespace paxlnk
