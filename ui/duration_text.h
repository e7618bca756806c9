#pragma once

#include <string>

namespace paxlnk {

// A span of whole seconds as a clock shows it, in at most 7 characters: "0:42" and "59:59"
// below an hour, "1:00:00" to "9:59:59" below ten hours, then whole hours ("10h",
// "999999h"); 7 asterisks beyond that. Negative spans show as 0:00.
std::string durationText(long seconds);

}  // namespace paxlnk
