#pragma once

#include "ui/job_control.h"

namespace paxlnk {

// SIGINT, SIGTERM and SIGHUP request a stop (the blocking services then unwind the run, so
// the port and the terminal are put back); SIGTSTP and SIGCONT are noted for the terminal's
// job control (jobControlServices); SIGPIPE is ignored so a closed stdout cannot kill the run
// before it restores them.
void installStopHandlers();

// The job-control signals as installStopHandlers() notes them, and a stop of the process as
// SIGTSTP's own action makes it.
JobControlServices jobControlServices();

}  // namespace paxlnk
