#include "sim/paxterm/linger.h"

namespace paxlnk {

void lingerOnLine(PacedLine& line, const std::function<void()>& onArrival) {
  auto leaveAt = SteadyClock::now() + kQuietToLeave;
  while (!line.drained()) {
    line.wait(leaveAt);
    if (line.available() > 0) {
      onArrival();
      leaveAt = SteadyClock::now() + kQuietToLeave;
    } else if (SteadyClock::now() >= leaveAt) {
      return;
    }
  }
}

}  // namespace paxlnk
