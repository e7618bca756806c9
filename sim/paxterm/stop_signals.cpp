/*
 * Holds three stop signals back except during waits that use waitMask_, and restores the earlier
 * handling on destruction.
 */
#include "sim/paxterm/stop_signals.h"

#include "base/stop_request.h"

namespace paxlnk {

StopSignals::StopSignals() {
  sigset_t stops;
  ::sigemptyset(&stops);
  for (int signalNumber : kSignals) ::sigaddset(&stops, signalNumber);
  ::sigprocmask(SIG_BLOCK, &stops, &previousMask_);
  waitMask_ = previousMask_;
  for (int signalNumber : kSignals) ::sigdelset(&waitMask_, signalNumber);

  struct sigaction action {};
  action.sa_handler = requestStop;
  ::sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &action, &previous_[i]);
}

StopSignals::~StopSignals() {
  // Handlers go back before the mask, so a stop signal still pending meets the previous action.
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
  ::sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
}

}  // namespace paxlnk
