#pragma once

#include <string>

namespace paxlnk {

// Why the program PAXLNK_STATION_HOOK names cannot be run as a hook, in one line that names
// it ("PAXLNK_STATION_HOOK=/usr/local/bin/site-arrival: No such file or directory"); empty
// when it can. A name with a '/' is that file; one without is looked for in `searchPath`
// (PATH's value, as posix_spawnp looks; null: the system's default) as the first regular
// file there that may be executed. A station finds this out at its start, before any port is
// opened, rather than with each arrival's hook.
std::string hookProgramProblem(const std::string& program, const char* searchPath);

}  // namespace paxlnk
