/*
 * Does the arithmetic on monotonic instants and the waits that end at them. The waits take
 * absolute instants, so delays between them do not add up.
 */
#include "base/monotonic_time.h"

#include <sys/prctl.h>

namespace paxlnk {

timespec monotonicNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

timespec addNanoseconds(timespec when, std::int64_t nanoseconds) {
  // The remainder keeps the count's sign, so the sum stays above minus one second and below two,
  // and one carry or borrow is enough: 200'000'000 less 300'000'000 gives -100'000'000, then
  // 900'000'000 with a second borrowed.
  std::int64_t total = when.tv_nsec + nanoseconds % kNanosecondsPerSecond;
  when.tv_sec += static_cast<time_t>(nanoseconds / kNanosecondsPerSecond);
  if (total >= kNanosecondsPerSecond) {
    total -= kNanosecondsPerSecond;
    ++when.tv_sec;
  } else if (total < 0) {
    total += kNanosecondsPerSecond;
    --when.tv_sec;
  }
  when.tv_nsec = static_cast<long>(total);
  return when;
}

std::int64_t nanosecondsBetween(const timespec& from, const timespec& to) {
  return (static_cast<std::int64_t>(to.tv_sec) - from.tv_sec) * kNanosecondsPerSecond +
         (to.tv_nsec - from.tv_nsec);
}

std::int64_t monotonicNanoseconds() {
  return nanosecondsBetween(timespec{}, monotonicNow());
}

timespec monotonicInstant(std::int64_t nanoseconds) {
  return addNanoseconds(timespec{}, nanoseconds);
}

void sleepUntil(const timespec& when) {
  ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr);
}

int pollUntil(std::span<pollfd> fds, const timespec& when) {
  std::int64_t left = nanosecondsBetween(monotonicNow(), when);
  // ppoll refuses a negative timeout with EINVAL; zero makes a passed deadline a single look at
  // the descriptors.
  if (left < 0) left = 0;
  const timespec timeout = addNanoseconds(timespec{}, left);
  return ::ppoll(fds.data(), fds.size(), &timeout, nullptr);
}

void wakeOnTime() {
  constexpr unsigned long kSlackNanoseconds = 1000;
  ::prctl(PR_SET_TIMERSLACK, kSlackNanoseconds);
}

}  // namespace paxlnk
