#include "base/stop_request.h"

#include <string.h>

#include <atomic>
#include <csignal>

namespace paxlnk {
namespace {

// Bits 0 to 7: the number of the stop signal (0: none); above them one bit per job-control
// signal not yet taken. Lock-free, so the handlers may change it.
constexpr int kStopMask = 0xFF;
constexpr int kSuspendSeen = 1 << 8;
constexpr int kContinueSeen = 1 << 9;
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> signals_seen{0};

int jobBit(int signalNumber) {
  if (signalNumber == SIGTSTP) return kSuspendSeen;
  if (signalNumber == SIGCONT) return kContinueSeen;
  return 0;
}

}  // namespace

void requestStop(int signalNumber) noexcept {
  int seen = signals_seen.load();
  while (
      !signals_seen.compare_exchange_weak(seen, (seen & ~kStopMask) | (signalNumber & kStopMask))) {
  }
}

int stopSignal() noexcept {
  return signals_seen.load() & kStopMask;
}

void clearStopRequest() noexcept {
  signals_seen.fetch_and(~kStopMask);
}

void throwIfStopRequested() {
  if (int signalNumber = stopSignal(); signalNumber != 0) throw StopRequested{signalNumber};
}

void noteJobSignal(int signalNumber) noexcept {
  signals_seen.fetch_or(jobBit(signalNumber));
}

// Asked before every look at the screen: a plain load while nothing arrived.
bool takeJobSignal(int signalNumber) noexcept {
  const int bit = jobBit(signalNumber);
  if ((signals_seen.load(std::memory_order_relaxed) & bit) == 0) return false;
  return (signals_seen.fetch_and(~bit) & bit) != 0;
}

std::string signalWord(int signalNumber) {
  const char* name = ::sigabbrev_np(signalNumber);
  return name != nullptr ? "SIG" + std::string(name) : "signal " + std::to_string(signalNumber);
}

}  // namespace paxlnk
