#pragma once

#include <functional>

#include "protocol/link.h"
#include "sim/paxterm/paced_line.h"

namespace paxlnk {

// How long the line must stay quiet before a terminal that lingers leaves it: longer than
// the computer's ten-second waits, after each of which it sends something again.
inline constexpr auto kQuietToLeave = std::chrono::seconds(12);

// Stays on the line until the computer closes it (a pseudo-terminal tells) or sends nothing
// for kQuietToLeave. `onArrival` is called whenever bytes are there to take on the terminal's
// port, and takes them.
void lingerOnLine(Link& link, PacedLine& line, const std::function<void()>& onArrival);
// The same, leaving as soon as `onArrival` says the computer has moved on (returns true).
void lingerUntilMovedOn(Link& link, PacedLine& line, const std::function<bool()>& onArrival);

}  // namespace paxlnk
