/*
 * Turns a line's kind, byte time and hold-back into the waits and verdicts the protocol times
 * itself by. The free functions are pure arithmetic on one LineTiming, and those that accept an
 * empty one fall back to fixed minimums. AnswerPromptness and PaceEvidence gather state from
 * answers; AnswerWindow reads the latter once, at construction, so later evidence does not alter
 * an existing window.
 */
#include "serial/line_rules.h"

#include <algorithm>

#include "base/monotonic_time.h"
#include "base/pc_ticks.h"

namespace paxlnk {
namespace {

constexpr std::int64_t kBytesOfQuiet = 24;
constexpr std::int64_t kNetworkQuiet = kNanosecondsPerSecond;
constexpr std::int64_t kBytesBehind = 3;
constexpr std::int64_t kLeastBehindUnpaced = 20'000'000;  // 20 ms

}  // namespace

// At 300 bit/s with ten-bit characters, 24 byte times are 800 ms, about 14.6 ticks, so the line
// decides; at 9600 they are 25 ms and the three-tick minimum wins.
long quietTicks(const std::optional<LineTiming>& timing) {
  if (!timing) return kLeastQuietTicks;
  std::int64_t quiet = kBytesOfQuiet * timing->byteNanoseconds + timing->holdBackNanoseconds;
  if (timing->kind == LineKind::Network) quiet = std::max(quiet, kNetworkQuiet);
  return std::max(kLeastQuietTicks, ticksCovering(quiet, kNanosecondsPerSecond));
}

std::int64_t rightBehindNanoseconds(const std::optional<LineTiming>& timing) {
  if (!timing) return kLeastBehindUnpaced;
  const std::int64_t behind = kBytesBehind * timing->byteNanoseconds + timing->holdBackNanoseconds;
  return paceIsVouchedFor(timing) ? behind : std::max(behind, kLeastBehindUnpaced);
}

// Hold-back is left out here, and an unknown byte time counts as zero, which gives two ticks.
long endOfTransferTicks(const std::optional<LineTiming>& timing) {
  const std::int64_t byteTime = timing ? timing->byteNanoseconds : 0;
  const long byteTicks = ticksCovering(kBytesBehind * byteTime, kNanosecondsPerSecond);
  return std::max(1L, byteTicks) + 1;
}

bool pacedSleepFits(const LineTiming& timing) {
  return timing.kind != LineKind::Network;
}

// Hardware with an unknown byte time is not vouched for either, so it gets the 20 ms minimum and
// no earliest answer.
bool paceIsVouchedFor(const std::optional<LineTiming>& timing) {
  return timing && timing->kind == LineKind::SerialHardware && timing->byteNanoseconds > 0;
}

std::int64_t fillerAnswerNanoseconds(const std::optional<LineTiming>& timing) {
  if (!timing) return kLeastBehindUnpaced;
  return std::max(kBytesBehind * timing->byteNanoseconds + timing->holdBackNanoseconds,
                  kLeastBehindUnpaced);
}

// An answer at or below zero still counts towards the three needed, but leaves the slowest at 0 or
// above.
void AnswerPromptness::answered(std::int64_t afterPacketEnd) {
  ++answers_;
  slowest_ = std::max(slowest_, afterPacketEnd);
}

std::int64_t AnswerPromptness::overdueNanoseconds(const std::optional<LineTiming>& timing) const {
  const std::int64_t lineQuiet = tickStart(quietTicks(timing), kNanosecondsPerSecond);
  if (!timing || timing->kind == LineKind::Network || answers_ < kAnswersToTell) return lineQuiet;
  const std::int64_t least = tickStart(1, kNanosecondsPerSecond) +
                             kBytesBehind * timing->byteNanoseconds + timing->holdBackNanoseconds;
  // With a slowest answer of 30 ms the wait is 90 ms; with 70 ms, 210 is cut to the line's quiet,
  // 165 ms at the least.
  return std::min(lineQuiet, std::max(least, kTimesTheSlowest * slowest_));
}

void PaceEvidence::answered(std::int64_t afterNanoseconds, std::int64_t leastNanoseconds,
                            std::size_t packetBytes) {
  if (packetBytes < kBytesToTell || leastNanoseconds <= 0) return;
  if (afterNanoseconds < leastNanoseconds) {
    // Final: no later sign clears it.
    disproved_ = true;
  } else if (afterNanoseconds <= leastNanoseconds + std::max(leastNanoseconds / 4, kSignSlack)) {
    // For a 3.9 ms packet a quarter is under the 2 ms slack, so signs fall between 3.9 and 5.9 ms;
    // later answers change nothing.
    ++signs_;
  }
}

AnswerWindow::AnswerWindow(const std::optional<LineTiming>& timing, const PaceEvidence* pace,
                           std::int64_t now, long bytesAhead, std::size_t bytesRead) {
  if (!timing || timing->byteNanoseconds <= 0) return;
  pace_ =
      (std::max(0L, bytesAhead) + static_cast<std::int64_t>(bytesRead)) * timing->byteNanoseconds;
  if (!paceIsVouchedFor(timing) &&
      (!paceCanBeShown(*timing) || pace == nullptr || !pace->shown())) {
    // Leaves earliest_ empty, so tooSoon() stays false, while pace_ is already set for
    // paceNanoseconds().
    return;
  }
  least_ = pace_;
  earliest_ = now + least_;
}

bool paceCanBeShown(const LineTiming& timing) {
  return timing.kind != LineKind::Network;
}

std::chrono::nanoseconds settleAfterOpen(const LineTiming& timing) {
  if (timing.kind != LineKind::Network) return std::chrono::nanoseconds(0);
  return kServerAnswerBound;
}

}  // namespace paxlnk
