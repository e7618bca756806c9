#pragma once

#include <termios.h>

#include <string>

namespace paxlnk {

// The keyboard's terminal mode for the run: keys come one by one as they are typed (no line
// editing) and are not echoed; Ctrl-C still raises SIGINT. The original settings are saved
// first and put back by restore() or, on every way out (a normal end, an error, an exception
// unwinding from a stop signal), by the destructor. On a descriptor that is not a terminal it
// does nothing.
//
// Job control: restore() before the program stops, apply() when it is back in the
// foreground; release() when the program finds itself in the background with the mode still
// in force (the shell has its own settings on the terminal by then, and a background process
// that sets the mode would be stopped with SIGTTOU), so that nothing is put back at the end.
class TerminalMode {
 public:
  // `applyNow` false: the mode waits for apply() (a program started in the background).
  explicit TerminalMode(int fd, bool applyNow = true);
  ~TerminalMode() { restore(); }
  TerminalMode(const TerminalMode&) = delete;
  TerminalMode& operator=(const TerminalMode&) = delete;

  // True while the terminal is in the run's mode.
  bool active() const { return active_; }
  // Sets the run's mode. The settings to put back are the terminal's settings of now, unless
  // the mode is still in force, when they stay those taken before.
  void apply();
  void restore();
  void release() { active_ = false; }

  // Why the mode could not be set or put back (the OS reason); empty when all went well.
  const std::string& failure() const { return failure_; }

 private:
  int fd_;
  bool terminal_;
  termios original_{};
  bool active_ = false;
  std::string failure_;
};

}  // namespace paxlnk
