#pragma once

#include <poll.h>
#include <signal.h>

#include <chrono>
#include <optional>

namespace paxlnk {

using SteadyClock = std::chrono::steady_clock;

// The signal mask to wait with: the stop signals are blocked while paxterm works and let
// through only inside a wait, so that a stop can never slip in between a check and a sleep.
// nullptr waits with the mask in force.
using WaitMask = const sigset_t*;

// Blocks until one of `fds` is ready or `deadline` (none: no limit) has passed. Returns the
// number of ready descriptors, 0 on the deadline; a stop request throws StopRequested.
// Another error returns -1 with errno set.
int waitForEvents(pollfd* fds, nfds_t count, std::optional<SteadyClock::time_point> deadline,
                  WaitMask mask);

}  // namespace paxlnk
