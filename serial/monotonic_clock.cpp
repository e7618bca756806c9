#include "serial/monotonic_clock.h"

#include <poll.h>

namespace paxlnk {

void MonotonicClock::sleepUntil(std::int64_t when, int extraFd) {
  const timespec until = monotonicInstant(when);
  if (extraFd >= 0) {
    pollfd watched{extraFd, POLLIN, 0};
    const int ready = pollUntil({&watched, 1}, until);
    // Readable, the time come, or a signal: the caller looks. A descriptor at its end would be
    // reported again at once, so the rest is slept instead.
    if (ready <= 0 || (watched.revents & POLLIN) != 0) return;
  }
  paxlnk::sleepUntil(until);
}

}  // namespace paxlnk
