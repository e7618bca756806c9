#pragma once

namespace paxlnk {

// SIGINT, SIGTERM and SIGHUP request a stop (the blocking services then unwind the run, so
// the port and the terminal are put back); SIGPIPE is ignored so a closed stdout cannot kill
// the run before it restores them.
void installStopHandlers();

}  // namespace paxlnk
