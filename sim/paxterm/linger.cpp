/*
 * Keeps taking what the computer sends until the line is drained or stays quiet for kQuietToLeave;
 * both entry points share one loop.
 */
#include "sim/paxterm/linger.h"

#include "sim/paxterm/terminal_port.h"

namespace paxlnk {

void lingerOnLine(Link& link, PacedLine& line, const std::function<void()>& onArrival) {
  // False means "not moved on", so only a drained line or the quiet period ends this one.
  lingerUntilMovedOn(link, line, [&onArrival] {
    onArrival();
    return false;
  });
}

void lingerUntilMovedOn(Link& link, PacedLine& line, const std::function<bool()>& onArrival) {
  SerialServices& serial = link.serial;
  auto leaveAt = SteadyClock::now() + kQuietToLeave;
  while (!lineDrained(serial, line)) {
    if (serial.SWGRXCOUNT(kTerminalPort).value_or(0) > 0) {
      if (onArrival()) return;
      // Counted from after the callback, so the time it takes does not shorten the quiet period.
      leaveAt = SteadyClock::now() + kQuietToLeave;
      continue;
    }
    const auto left = leaveAt - SteadyClock::now();
    if (left <= SteadyClock::duration::zero()) return;
    serial.waitForActivityUpTo(
        kTerminalPort, -1,
        ticksCovering(std::chrono::duration_cast<std::chrono::nanoseconds>(left).count(),
                      kNanosecondsPerSecond));
  }
}

}  // namespace paxlnk
