#pragma once

#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "e2e/child_process.h"
#include "support/pseudo_terminal.h"

namespace paxlnk::e2e {

using testing::PseudoTerminal;

// A program run by a shell with job control on an 80 x 25 pseudo-terminal (until resized). A
// stand-in for the shell leads the terminal's session and starts the program in a process group of
// its own, in the foreground. When the program stops, the shell takes the terminal back, as bash
// does; foreground() and background() continue it as fg and bg do. The test types on the terminal
// (Ctrl-Z is "\x1a"), reads what the program wrote to it and the terminal's settings.
class JobShell {
 public:
  // spawn.argv, cwd, env and stderrPath are used; stdin and stdout are the terminal.
  explicit JobShell(const Spawn& spawn);
  ~JobShell();
  JobShell(const JobShell&) = delete;
  JobShell& operator=(const JobShell&) = delete;

  void type(std::string_view bytes);
  // The terminal's window takes another size, as a resized xterm's does (the program's
  // process group gets SIGWINCH).
  void resize(int rows, int columns);
  // Everything the program has written to the terminal so far.
  std::string output() const;
  // The terminal's settings now, and as they were before the program started.
  termios settings() const;
  const termios& settingsBefore() const { return before_; }

  // The next change the shell saw: "stopped N" (signal N), "continued"; nothing within `limit`.
  std::optional<std::string> nextEvent(std::chrono::milliseconds limit);
  void foreground();
  void background();
  // The program's exit status (128 + n for signal n), or nothing when it runs on after `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit);

 private:
  void command(char what);
  void readTerminal();

  PseudoTerminal pty_;
  termios before_{};
  pid_t leader_ = -1;
  int leaderFd_ = -1;  // pidfd
  int commands_ = -1;  // to the shell: 'f' fg, 'b' bg
  int events_ = -1;    // from the shell, one line per event
  std::string eventBuffer_;
  std::optional<int> status_;
  mutable std::mutex outputLock_;
  std::string output_;
  std::atomic<bool> reading_{true};
  std::thread reader_;
};

}  // namespace paxlnk::e2e
