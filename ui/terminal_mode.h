#pragma once

#include <termios.h>

#include <string>

namespace paxlnk {

// The keyboard's terminal mode for the run: keys come one by one as they are typed (no line
// editing) and are not echoed; Ctrl-C still raises SIGINT. The original settings are saved
// first and put back by restore() or, on every way out (a normal end, an error, an exception
// unwinding from a stop signal), by the destructor. On a descriptor that is not a terminal it
// does nothing.
class TerminalMode {
 public:
  explicit TerminalMode(int fd);
  ~TerminalMode() { restore(); }
  TerminalMode(const TerminalMode&) = delete;
  TerminalMode& operator=(const TerminalMode&) = delete;

  // True while the terminal is in the run's mode.
  bool active() const { return active_; }
  void restore();

  // Why the mode could not be set or put back (the OS reason); empty when all went well.
  const std::string& failure() const { return failure_; }

 private:
  int fd_;
  termios original_{};
  bool active_ = false;
  std::string failure_;
};

}  // namespace paxlnk
