#pragma once

#include <functional>

#include "base/keyboard.h"
#include "ui/terminal_keyboard.h"
#include "ui/terminal_output.h"
#include "ui/tick_source.h"

namespace paxlnk {

// The job-control signals that arrived since the last look.
struct JobSignals {
  bool suspend = false;    // SIGTSTP: Ctrl-Z, or kill -TSTP
  bool continued = false;  // SIGCONT: fg or bg
};

// What the program's side of the shell's job control needs from the process.
struct JobControlServices {
  // Takes what the signal handlers noted (empty: no signals are handled).
  std::function<JobSignals()> takeSignals;
  // Stops the process as SIGTSTP would, returning when it is continued.
  std::function<void()> stopProcess;
  // True while the process group owns the terminal (empty: always).
  std::function<bool()> inForeground;
};

// True when `fd` is not this process's controlling terminal, or its foreground process group
// is this process's group.
bool terminalInForeground(int fd);

// Keeps the terminal right across the shell's job control. settle() is called before every
// presentation of the screen (the waiting loops present at least once a tick, and any signal
// ends their waits) and acts on what arrived:
// - SIGTSTP: the screen is given back (cursor shown at `promptRow`, colours, autowrap and the
//   character set as they were) and the keyboard's settings restored, then the process stops;
// - continued in the foreground: the key mode is set anew (the shell may have changed the
//   settings meanwhile) and the whole screen is redrawn;
// - continued in the background: no mode is set, no key read and nothing drawn (either would
//   stop the process with SIGTTOU or SIGTTIN, and the screen is the shell's); the transfer
//   goes on, and the group that owns the terminal is looked at once a tick until it is this
//   one again.
// The line's timers run on the monotonic clock, so a stop counts as time like any other.
class JobControl {
 public:
  JobControl(TerminalOutput& output, TerminalKeyboard& keyboard, JobControlServices services,
             int promptRow, TickSource ticks = coarseMonotonicTick);

  // Acts on the signals; true when the screen may be drawn now.
  bool settle();
  // Where the cursor is shown when the terminal is given back, from now on: a screen other
  // than the transfer panel (the station's dashboard) keeps its last row for the prompt.
  void setPromptRow(int row) { promptRow_ = row; }
  bool inForeground() const { return foreground_; }

 private:
  void suspendAndStop();
  void lookAtForeground(bool continued);

  TerminalOutput& output_;
  TerminalKeyboard& keyboard_;
  JobControlServices services_;
  int promptRow_;
  TickSource ticks_;
  bool foreground_;
  long lastLookTick_ = -1;
};

}  // namespace paxlnk
