#pragma once

#include <chrono>
#include <string>

namespace paxlnk {

// The time of day a station stamps its files and log lines with: the realtime clock. The
// station passes its clock's reading; tests pass fixed times.
using WallTime = std::chrono::system_clock::time_point;

// ISO 8601 in UTC to the second, for log lines: "2026-12-25T19:45:01Z". The fraction of the
// second is dropped (19:45:01.999 is still 19:45:01), before 1970 too.
std::string isoUtcTime(WallTime time);

// The same without separators, for file names: "20261225T194501Z". It sorts as time does.
std::string compactUtcTime(WallTime time);

}  // namespace paxlnk
