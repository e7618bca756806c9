/*
 * Maps a zero-based port number to a device path; the one-argument form looks the variable up at
 * each call and leaves the choice to the two-argument one.
 */
#include "host/port_path.h"

#include "base/environment.h"

namespace paxlnk {

std::string portVariableName(int port) {
  return "PAXLNK_COM" + std::to_string(port + 1);
}

std::string defaultDeviceForPort(int port) {
  return "/dev/ttyS" + std::to_string(port);
}

std::string devicePathForPort(int port, const char* variableValue) {
  if (variableValue != nullptr && *variableValue != '\0') return variableValue;
  return defaultDeviceForPort(port);
}

std::string devicePathForPort(int port) {
  return devicePathForPort(port, processEnvironment(portVariableName(port).c_str()));
}

}  // namespace paxlnk
