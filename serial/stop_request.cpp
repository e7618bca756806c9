/*
 * Carries a stop from a signal handler to normal code through one flag.
 */
#include "serial/stop_request.h"

#include <csignal>

namespace paxlnk {
namespace {
volatile std::sig_atomic_t stop_signal = 0;
}

void requestStop(int signalNumber) noexcept { stop_signal = signalNumber; }
int stopSignal() noexcept { return stop_signal; }
void clearStopRequest() noexcept { stop_signal = 0; }

void throwIfStopRequested() {
  // Read once, so the number tested is the number thrown.
  if (int signalNumber = stop_signal; signalNumber != 0) throw StopRequested{signalNumber};
}

}  // namespace paxlnk
