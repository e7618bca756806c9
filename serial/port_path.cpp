/*
 * Maps a port number counted from 0 to a device: port 1 reads PAXLNK_COM2 and, when that is unset
 * or empty, becomes /dev/ttyS1.
 */
#include "serial/port_path.h"

#include <cstdlib>

namespace paxlnk {

std::string portVariableName(int port) {
  return "PAXLNK_COM" + std::to_string(port + 1);
}

std::string defaultDeviceForPort(int port) {
  return "/dev/ttyS" + std::to_string(port);
}

std::string devicePathForPort(int port) {
  if (const char* path = std::getenv(portVariableName(port).c_str());
      path != nullptr && *path != '\0') {
    return path;
  }
  return defaultDeviceForPort(port);
}

}  // namespace paxlnk
