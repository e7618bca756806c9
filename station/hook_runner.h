#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "station/hook_environment.h"

namespace paxlnk {

// The variable that names the program to run after each arrival.
inline constexpr const char* kStationHookVariable = "PAXLNK_STATION_HOOK";

// How long a hook may take, and how it is ended when it takes longer.
struct HookTimings {
  // A hook still running after this long is reported as hanging and sent SIGTERM: it holds
  // its port's next hooks up, and a minute is far more than a copy or an upload of a
  // terminal's file takes. Left running, a hung hook would hold them up for good.
  std::chrono::milliseconds hangAfter{60'000};
  // A hook sent SIGTERM and still running this much later gets SIGKILL.
  std::chrono::milliseconds killAfter{3'000};
  // When the station stops, the hooks running have this long to finish before SIGTERM.
  std::chrono::milliseconds stopGrace{2'000};
};

// How one hook ended.
struct HookOutcome {
  enum class Kind {
    Exited,      // code: its exit status (0 is success)
    Signalled,   // code: the signal that ended it
    NotStarted,  // code: the errno of the failed start
    Hanging,     // still running after HookTimings::hangAfter: told at once, and its end
                 // (a failure whatever its status, `hung` set) is its one outcome
    NotRun,      // the station stopped before its turn came
    Unknown,     // it could not be waited for (code: the errno): how it ended is not known
  };
  HookRequest request;
  Kind kind = Kind::Exited;
  int code = 0;
  std::string text;   // "exited with status 3", "ended by signal 15 (Terminated)", ...
  bool hung = false;  // the end of a hook that was told Hanging first
  bool succeeded() const { return !hung && kind == Kind::Exited && code == 0; }
  // The run's end, as against the Hanging notice that comes before the end of a hung hook.
  bool final() const { return kind != Kind::Hanging; }
};

// Runs the program PAXLNK_STATION_HOOK names after each arrival, with the arrival's absolute
// path as its one argument and the arrival's facts in its environment (hookEnvironment).
//
// Principles of operation. The program is started with posix_spawnp, never through a shell:
// the terminal's name reaches the hook as bytes of an argument and a variable, never as
// words of a command line, so no byte of it can become a command. The hook starts in the
// station's directory, with stdin from /dev/null, stdout and stderr on one pipe the runner
// reads (each line to the `output` callback with the request it belongs to, at most
// kHookOutputLines of kHookOutputLineBytes a run, so that a chatty hook cannot flood the
// station's lines; without a callback, /dev/null), every other descriptor closed (a
// hook keeps no cradle's line open), default signal dispositions and mask, and a process
// group of its own, so that a terminal's Ctrl-C does not reach it and ending it ends the
// children it started. (Out of the terminal's foreground group, a hook whose output is that
// terminal is stopped by its first write only where the terminal has TOSTOP set; it is then
// reported hanging and ended like any other.)
//
// run() may be called from any thread and never waits for a hook: one supervising thread
// starts the hooks, at most one per port at a time (the next for that port waits its turn,
// in order), and waits for them all in one poll() on their pidfds, so that reaping blocks
// nobody and a hook that hangs holds up no other port's hook and no transfer. Each outcome
// goes to `report`, called on that thread, one call at a time. Only its own children are
// waited for (by pid), never another part of the program's.
//
// stop() (and the destructor): hooks not yet started are not started (reported NotRun);
// those running get HookTimings::stopGrace to finish, then SIGTERM, then SIGKILL, and are
// waited for, so that the station leaves no zombie and no hook running after it says it has
// stopped. (Under systemd the unit's processes would be ended at its stop anyway; in a shell
// a hook left running would write after the prompt has come back.)
class HookRunner {
 public:
  using Report = std::function<void(const HookOutcome&)>;
  // One line of a hook's output, without its line end; called on the supervising thread.
  using Output = std::function<void(const HookRequest&, const std::string& line)>;

  static constexpr std::size_t kHookOutputLines = 20;
  static constexpr std::size_t kHookOutputLineBytes = 400;

  // `output` is told the hooks' stdout and stderr a line at a time; empty sends them to
  // /dev/null. A `program` without '/' is looked for on PATH. The environment is the
  // process's as it is now.
  HookRunner(std::string program, Output output, Report report, HookTimings timings = {});
  ~HookRunner();
  HookRunner(const HookRunner&) = delete;
  HookRunner& operator=(const HookRunner&) = delete;

  // Queues the hook of one arrival behind any other of its port. After stop() it is
  // reported NotRun at once, on the calling thread, and so is every hook NotStarted when the
  // runner could not be set up (no descriptor left for its wake-up).
  void run(HookRequest request);
  // Ends the runner as told above; returns once every hook it started has been reaped.
  void stop();

 private:
  using Clock = std::chrono::steady_clock;
  struct Running {
    HookRequest request;
    pid_t pid = -1;
    UniqueFd pidfd;  // not valid where the kernel has no pidfd_open: then looked at by time
    Clock::time_point hangAt;
    std::optional<Clock::time_point> killAt;  // once sent SIGTERM: when SIGKILL follows
    bool signalled = false;
    std::string hangText;    // what the Hanging notice said; empty while it has not hung
    UniqueFd output;         // the read end of the hook's stdout and stderr; not valid: none
    std::string partLine;    // output read after the last line end
    bool inCutLine = false;  // the rest of a line told cut is read up to its end, untold
    std::size_t linesTold = 0;
  };

  void wake();
  void supervise();
  // Starts the next hook of every port that has one waiting and none running; at a stop,
  // reports every waiting one NotRun instead. True when a stop was asked for.
  bool startWaiting();
  void start(HookRequest request);
  void signalHook(Running& hook, int signal, Clock::time_point now);
  void meetDeadlines(bool stopping);
  std::optional<Clock::time_point> nextDeadline(bool stopping) const;
  void waitForActivity(bool stopping);
  void reapEnded();
  // What the hook's pipe holds now, told a line at a time; at its end (`ended`), the last
  // line without its line end too.
  void readOutput(Running& hook, bool ended);
  void tellLine(Running& hook, std::string line);

  const std::string program_;
  const Output output_;
  const Report report_;
  const HookTimings timings_;
  const std::vector<std::string> inherited_;
  UniqueFd wake_;            // an eventfd that run() and stop() write to
  std::string unavailable_;  // why the runner could not be set up; empty when it could

  std::mutex mutex_;
  std::map<std::string, std::deque<HookRequest>> waiting_;  // guarded by mutex_
  bool stopRequested_ = false;                              // guarded by mutex_

  // The supervising thread's own.
  std::map<std::string, Running> running_;
  std::optional<Clock::time_point> stopSignalAt_;
  std::thread supervisor_;
};

}  // namespace paxlnk
