#include "serial/paced_wait.h"

#include <algorithm>

#include "serial/line_rules.h"

namespace paxlnk {
namespace {

constexpr long kBytesAwaitedOnThePort = 2;

}  // namespace

long PacedWait::byteTimesToSleep(long stillNeeded, bool grew) {
  if (!knownLength_ || !grew || sleptAWholePace_ || stillNeeded <= kBytesAwaitedOnThePort) {
    // Bytes that come while the read waits on the port are where the line is: a sleep after
    // them is reckoned afresh.
    paceLeft_ = 0;
    return 0;
  }
  planned_ = paceLeft_ > 0 ? std::min(paceLeft_, stillNeeded - 1) : stillNeeded - 1;
  return planned_;
}

void PacedWait::slept(long slept) {
  sleptAWholePace_ = slept >= planned_;
  paceLeft_ = planned_ - slept;
}

std::optional<long> sleepWhileBytesArrive(SerialPort& port, LineClock& clock, int extraFd,
                                          long bytes, std::int64_t nextTick) {
  port.pushOutput();
  if (port.bufferedCount() > 0) return 0;
  if (port.hasPendingOutput() || !pacedSleepFits(port.timing())) return std::nullopt;
  const std::int64_t start = clock.now();
  const std::int64_t arrived = start + port.nanosecondsToReceive(static_cast<std::size_t>(bytes)) -
                               kWakeUpLatenessNanoseconds;
  if (arrived <= start) return std::nullopt;  // too short to be worth a sleep: wait on the port
  clock.sleepUntil(std::min(arrived, nextTick), extraFd);
  const std::int64_t end = clock.now();
  if (end >= arrived) return bytes;
  return static_cast<long>((end - start) / port.nanosecondsToReceive(1));
}

}  // namespace paxlnk
