#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace paxlnk {

// A failed port's worker is started again after this pause: long enough that a fault that
// comes back at once (memory that stays short) does not fill the log, short beside the time a
// terminal's user waits before calling again.
inline constexpr std::chrono::seconds kWorkerRestartPause{5};

// Runs a port's `work` until a stop is asked for. Work that ends in any other way (a
// std::bad_alloc, any exception, a return) is told through `failed`, with what it said, and
// run again after `pause`; a stop during the pause ends it at once. Returns once the stop
// has been seen.
void serveUntilStopped(const std::function<void()>& work,
                       const std::function<void(const std::string&)>& failed,
                       std::chrono::milliseconds pause);

}  // namespace paxlnk
