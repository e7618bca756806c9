#include "serial/port_path.h"

#include <cstdlib>

namespace paxlnk {

std::string devicePathForPort(int port) {
  const std::string variable = "PAXLNK_COM" + std::to_string(port + 1);
  if (const char* path = std::getenv(variable.c_str()); path != nullptr && *path != '\0') {
    return path;
  }
  return "/dev/ttyS" + std::to_string(port);
}

}  // namespace paxlnk
