#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace paxlnk::e2e {

// How long a case waits for something that must come (a log line, an exit, a screen) before it
// fails: a bound on a hang, not a measure of speed, with a margin that a machine busy with other
// work beside a sanitizer build cannot eat (what takes a second there takes ten times less
// alone). A case whose point is a time bound of the program says that bound where it asserts
// it.
inline constexpr std::chrono::seconds kHangBound{60};

// How to start a program for an end-to-end test.
struct Spawn {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::string cwd = ".";
  std::vector<std::pair<std::string, std::string>> env;  // set on top of the test's own
  std::string stdoutPath;  // the child's stdout and stderr go to these files
  std::string stderrPath;
  bool stdinPipe = false;  // false: stdin is /dev/null
  // What a child still running at the end is sent first; SIGKILL follows if it has not ended
  // within a few seconds. paxterm is ended with SIGTERM, so that it removes the link it made:
  // killed outright it leaves the link naming a pseudo-terminal number that the kernel soon
  // gives another test's terminal, and a station still trying that port would open that one.
  int endSignal = SIGKILL;
};

// A running program. One that is still running when this goes is ended (Spawn::endSignal) and
// reaped.
class ChildProcess {
 public:
  explicit ChildProcess(const Spawn& spawn);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Types on the child's stdin (Spawn::stdinPipe).
  void type(std::string_view bytes);
  // Sends the child a signal.
  void signal(int signalNumber);
  // Waits up to `limit` for the child to end: its exit status (128 + n when signal n ended
  // it), or nothing when it still runs.
  std::optional<int> wait(std::chrono::milliseconds limit);
  bool running() const { return !status_.has_value(); }
  // The most memory the child has held so far (VmHWM, in KiB), while it runs; nothing once
  // it has ended.
  std::optional<long> peakResidentKilobytes() const;

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int stdin_ = -1;
  int endSignal_ = SIGKILL;
  std::optional<int> status_;
};

}  // namespace paxlnk::e2e
