#pragma once

#include <poll.h>
#include <time.h>

#include <cstdint>
#include <span>

namespace paxlnk {

inline constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

// Points in time on CLOCK_MONOTONIC, which neither jumps with the wall clock nor stops.
timespec monotonicNow();
timespec addNanoseconds(timespec when, std::int64_t nanoseconds);
// Nanoseconds from `from` to `to`, negative when `to` is earlier.
std::int64_t nanosecondsBetween(const timespec& from, const timespec& to);

// The same instants as a count of nanoseconds since CLOCK_MONOTONIC's zero, and back: the
// form the line's clock gives them in (serial/line_clock.h). Reading it costs no system call
// (clock_gettime goes through the vDSO).
std::int64_t monotonicNanoseconds();
timespec monotonicInstant(std::int64_t nanoseconds);

// Sleeps until `when` (at once when it has passed). Returns early only for a signal.
void sleepUntil(const timespec& when);

// ppoll() on `fds` until `when`, with the time left computed to the nanosecond, so a loop
// around it never wakes before `when` and never spins. ppoll's result: the number of ready
// descriptors, 0 at `when`, -1 with errno EINTR for a signal.
int pollUntil(std::span<pollfd> fds, const timespec& when);

// Makes this thread's sleeps and polls end at their deadlines to the microsecond, instead of
// up to the kernel's default timer slack of 50 us after them: a paced sleep that ends late
// makes every answer late. Threads made afterwards inherit it.
void wakeOnTime();

}  // namespace paxlnk
