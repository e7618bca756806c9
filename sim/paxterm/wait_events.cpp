/*
 * Wraps ppoll so that callers can give a point in time instead of a duration.
 */
#include "sim/paxterm/wait_events.h"

#include <cerrno>
#include <ctime>

#include "base/monotonic_time.h"
#include "base/stop_request.h"

namespace paxlnk {

int waitForEvents(pollfd* fds, nfds_t count, std::optional<SteadyClock::time_point> deadline,
                  WaitMask mask) {
  timespec timeout{};
  timespec* limit = nullptr;
  if (deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - SteadyClock::now());
    // ppoll refuses a negative timeout; zero polls once.
    if (left.count() < 0) left = std::chrono::nanoseconds{0};
    timeout = addNanoseconds(timespec{}, left.count());
    limit = &timeout;
  }
  int ready = ::ppoll(fds, count, limit, mask);
  // Another signal also returns 0, perhaps before the deadline, so 0 alone doesn't prove it has
  // passed.
  if (ready < 0 && errno == EINTR) {
    throwIfStopRequested();
    return 0;
  }
  return ready;
}

}  // namespace paxlnk
