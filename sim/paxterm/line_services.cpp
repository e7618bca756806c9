/*
 * Serves the protocol code's serial and timer calls from one PacedLine. Characters to send gather
 * in queued_ and go to the line as one burst when a call reads, waits, closes, or starts or reads
 * a countdown; SWFLUSHTX drops them instead. Countdowns are steady-clock deadlines, one per slot,
 * which SWCRTTIMER sets and SWDSYTIMER clears.
 */
#include "sim/paxterm/line_services.h"

#include <cstdint>

#include "base/monotonic_time.h"
#include "base/pc_ticks.h"

namespace paxlnk {
namespace {

SteadyClock::time_point after(long ticks) {
  return SteadyClock::now() +
         std::chrono::duration_cast<SteadyClock::duration>(
             std::chrono::nanoseconds(tickStart(ticks, kNanosecondsPerSecond)));
}

}  // namespace

LineServices::LineServices(PacedLine& line, long speed) : line_(line), speed_(speed) {}

void LineServices::sendQueued() {
  if (queued_.empty()) return;
  line_.send(queued_);
  queued_.clear();
}

int LineServices::SWOPENCOM(int port, int, int) {
  return isLine(port) ? SWCSUCCESSFUL : SWCINVALIDPORT;
}

std::optional<int> LineServices::SWSETUART(int port, long, int, int, int) {
  if (!isLine(port)) return std::nullopt;
  return SWCSUCCESSFUL;  // the line's speed is set when paxterm opens it
}

// Only pushes out what is queued: no state changes, so later calls on the port are still served.
std::optional<int> LineServices::SWCLOSECOM(int port, int) {
  if (!isLine(port)) return std::nullopt;
  sendQueued();
  return SWCSUCCESSFUL;
}

std::optional<long> LineServices::SWGETBAUD(int port) {
  if (!isLine(port)) return std::nullopt;
  return speed_;
}

std::optional<int> LineServices::SWFLUSHTX(int port) {
  if (!isLine(port)) return std::nullopt;
  // Unsent bytes can be in two places, here and in the line, and both have to go.
  queued_.clear();
  line_.discardUnsent();
  return SWCSUCCESSFUL;
}

std::optional<int> LineServices::SWFLUSHRX(int port) {
  if (!isLine(port)) return std::nullopt;
  sendQueued();
  line_.discardReceived();
  return SWCSUCCESSFUL;
}

std::optional<int> LineServices::SWTXCHAR(int port, int byte) {
  if (!isLine(port)) return std::nullopt;
  // Counts the bytes in both places: with 65535 waiting one more is taken, with 65536 it is
  // refused and the caller has to try again.
  if (line_.unsent() + queued_.size() >= kTransmitCapacity) return SWCQUEUEISFULL;
  queued_.push_back(static_cast<char>(byte & 0xFF));
  return SWCSUCCESSFUL;
}

std::optional<int> LineServices::SWRXCHAR(int port) {
  if (!isLine(port)) return std::nullopt;
  sendQueued();
  int byte = line_.take();
  return byte < 0 ? SWCQUEUEISEMPTY : byte;
}

std::optional<bool> LineServices::SWRXEMPTY(int port) {
  if (!isLine(port)) return std::nullopt;
  sendQueued();
  return line_.available() == 0;
}

std::optional<int> LineServices::SWGRXCOUNT(int port) {
  if (!isLine(port)) return std::nullopt;
  sendQueued();
  return static_cast<int>(line_.available());
}

std::optional<int> LineServices::SWGTXSPACE(int port) {
  if (!isLine(port)) return std::nullopt;
  return kTransmitCapacity - static_cast<int>(line_.unsent() + queued_.size());
}

void LineServices::SWWAIT(int ticks) {
  sendQueued();
  // Fixed once before the loop, so a wait that returns early is followed by one for the remaining
  // time only.
  auto deadline = after(ticks);
  while (SteadyClock::now() < deadline) line_.wait(deadline);
}

int LineServices::SWCRTTIMER(int slot, long ticks) {
  sendQueued();
  if (slot < 0 || slot >= kTimerSlots) return SWCINVALIDTIMER;
  // A countdown that has run out still holds its slot until SWDSYTIMER; starting another there is
  // refused and leaves the old deadline as it was.
  if (timers_[slot]) return SWCNOMEMORY;
  timers_[slot] = after(ticks);
  ++timersStarted_;
  return SWCSUCCESSFUL;
}

long LineServices::SWGTIMER(int slot) {
  sendQueued();
  // An invalid or free slot reads 0, the same as a countdown that has run out.
  if (slot < 0 || slot >= kTimerSlots || !timers_[slot] || line_.drained()) return 0;
  auto left =
      std::chrono::duration_cast<std::chrono::nanoseconds>(*timers_[slot] - SteadyClock::now());
  return left.count() <= 0 ? 0 : ticksCovering(left.count(), kNanosecondsPerSecond);
}

int LineServices::SWDSYTIMER(int slot) {
  if (slot < 0 || slot >= kTimerSlots) return SWCINVALIDTIMER;
  // Clearing a slot that is already free succeeds too.
  timers_[slot].reset();
  return SWCSUCCESSFUL;
}

std::int64_t LineServices::nanosecondsNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch())
      .count();
}

std::optional<LineTiming> LineServices::lineTiming(int port) {
  if (!isLine(port)) return std::nullopt;
  constexpr std::int64_t kBitsPerByte = 10;  // 8N1
  // At 9600 bit/s a byte takes 10 * 1000000000 / 9600 = 1041666 ns; a speed of 0 gives a byte time
  // of 0 instead of a division by zero.
  return LineTiming{LineKind::PseudoTerminal,
                    speed_ > 0 ? kBitsPerByte * kNanosecondsPerSecond / speed_ : 0, 0};
}

void LineServices::waitForActivity(int port, int extraFd) {
  sendQueued();
  if (!isLine(port) || line_.drained()) return;
  // The only thing a tick changes is a countdown, so the wait runs to the first countdown's
  // end (or, with none running, to the next tick) unless the line has something first.
  std::optional<SteadyClock::time_point> wake;
  // Finds the earliest deadline over all slots; wake stays empty when no slot is taken.
  for (const auto& timer : timers_) {
    if (timer && (!wake || *timer < *wake)) wake = *timer;
  }
  line_.wait(wake.value_or(after(1)), extraFd);
}

}  // namespace paxlnk
