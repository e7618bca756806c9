/*
 * Checks the port's variable first, then matches its default device against the kernel's console
 * list, and builds the user's message only on a match.
 */
#include "host/console_refusal.h"

#include <sstream>

#include "host/port_path.h"

namespace paxlnk {

bool isActiveSystemConsole(const HostFiles& host, const std::string& devicePath) {
  const std::optional<std::string> active = host.readLine("/sys/class/tty/console/active");
  // An unreadable list counts as no console, so the port is not refused.
  if (!active) return false;
  std::istringstream names(*active);
  for (std::string name; names >> name;) {
    // Whole names are compared as text: ttyS1 does not match ttyS10, nor does a link leading to
    // the console.
    if ("/dev/" + name == devicePath) return true;
  }
  return false;
}

std::optional<std::string> consoleRefusal(const HostFiles& host, int port,
                                          const char* variableValue) {
  if (variableValue != nullptr && *variableValue != '\0') return std::nullopt;
  const std::string device = defaultDeviceForPort(port);
  if (!isActiveSystemConsole(host, device)) return std::nullopt;
  const std::string variable = portVariableName(port);
  return device + " is the system console, which COM" + std::to_string(port + 1) +
         " does not open unless told to: map the port to its device, for example " + variable +
         "=/dev/ttyUSB0 (" + variable + "=" + device + " opens the console itself)";
}

}  // namespace paxlnk
