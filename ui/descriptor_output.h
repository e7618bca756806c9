#pragma once

#include <string>
#include <string_view>

namespace paxlnk {

// Writes all of `bytes` to `fd`, going on after a partial write or an interrupting signal.
// Returns an empty string on success, else the OS reason ("Broken pipe") of the failure.
std::string writeAll(int fd, std::string_view bytes);

}  // namespace paxlnk
