#pragma once

#include <string>
#include <string_view>

namespace paxlnk {

// The last component of a path: what follows its last '/', or the whole path when it has
// none ("/dev/ttyUSB0" gives "ttyUSB0", "dir/" gives "").
inline std::string baseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace paxlnk
