#pragma once

#include <signal.h>

#include "sim/paxterm/wait_events.h"

namespace paxlnk {

// SIGINT, SIGTERM and SIGHUP request a stop (base/stop_request.h). They stay blocked
// while paxterm works and get through only inside its waits (waitMask), which then throw
// StopRequested, so that the symlink and the line settings are put back on the way out.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  WaitMask waitMask() const { return &waitMask_; }

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  sigset_t previousMask_{};
  sigset_t waitMask_{};
  struct sigaction previous_[3]{};
};

}  // namespace paxlnk
