#include "ui/job_control.h"

#include <unistd.h>

namespace paxlnk {

bool terminalInForeground(int fd) {
  if (fd < 0) return true;
  const pid_t owner = ::tcgetpgrp(fd);
  return owner < 0 || owner == ::getpgrp();
}

JobControl::JobControl(TerminalOutput& output, TerminalKeyboard& keyboard,
                       JobControlServices services, int promptRow, TickSource ticks)
    : output_(output),
      keyboard_(keyboard),
      services_(std::move(services)),
      promptRow_(promptRow),
      ticks_(std::move(ticks)),
      foreground_(services_.inForeground ? services_.inForeground() : true) {
  if (!foreground_) {
    output_.suspend(promptRow_, true);
    keyboard_.release();
  }
}

bool JobControl::settle() {
  const JobSignals signals = services_.takeSignals ? services_.takeSignals() : JobSignals{};
  if (signals.suspend) {
    suspendAndStop();
    lookAtForeground(true);
  } else if (signals.continued) {
    lookAtForeground(true);
  } else if (!foreground_ && ticks_() != lastLookTick_) {
    lookAtForeground(false);
  }
  return foreground_;
}

void JobControl::suspendAndStop() {
  if (foreground_) {
    output_.suspend(promptRow_, false);
    keyboard_.suspend();
    foreground_ = false;
  }
  if (services_.stopProcess) services_.stopProcess();
  if (services_.takeSignals) services_.takeSignals();  // the SIGCONT that ended the stop
}

// After a SIGCONT (`continued`) the terminal is set up and drawn anew even when the program
// was in the foreground all along: a SIGSTOP stops it without a word, and the shell puts its
// own settings back when a job stops.
void JobControl::lookAtForeground(bool continued) {
  lastLookTick_ = ticks_();
  const bool foreground = services_.inForeground ? services_.inForeground() : true;
  if (foreground && (continued || !foreground_)) {
    keyboard_.resume();
    output_.resume();
  } else if (!foreground && foreground_) {
    output_.suspend(promptRow_, true);
    keyboard_.release();
  }
  foreground_ = foreground;
}

}  // namespace paxlnk
