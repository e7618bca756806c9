#include "station/hook_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace paxlnk {
namespace {

// Where the kernel has no pidfd_open (before Linux 5.3), a running hook is looked at this
// often instead.
constexpr std::chrono::milliseconds kLookWithoutPidfd{100};

constexpr const char* kNotRunText = "not run: the station stopped first";

// A descriptor that becomes readable when the process ends; -1 where the kernel has none.
// (Through syscall(): glibc 2.36 declares pidfd_open without C linkage for C++.)
int pidfdOf(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Whole seconds lose the fraction: 60000 ms gives "60 s", 2500 ms gives "2.5 s".
std::string durationText(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " s";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(duration.count()) / 1000);
  return text;
}

std::string signalText(int signal) {
  std::string text = "ended by signal " + std::to_string(signal);
  // sigdescr_np gives null for a number it does not know; the text then ends with the number.
  if (const char* description = ::sigdescr_np(signal))
    text += std::string(" (") + description + ")";
  return text;
}

// Treating whatever is not a signal as an exit holds because waitpid is called without WUNTRACED
// or WCONTINUED, so stopped hooks are not returned.
HookOutcome outcomeOf(HookRequest request, int status) {
  HookOutcome outcome;
  outcome.request = std::move(request);
  if (WIFSIGNALED(status)) {
    outcome.kind = HookOutcome::Kind::Signalled;
    outcome.code = WTERMSIG(status);
    outcome.text = signalText(outcome.code);
  } else {
    outcome.kind = HookOutcome::Kind::Exited;
    outcome.code = WEXITSTATUS(status);
    outcome.text = "exited with status " + std::to_string(outcome.code);
  }
  return outcome;
}

// The path as the hook gets it, absolute; 0 or the errno of the look at the current directory.
int absolutePath(const std::string& path, std::string& absolute) {
  if (!path.empty() && path.front() == '/') {
    absolute = path;
    return 0;
  }
  char directory[PATH_MAX];
  if (::getcwd(directory, sizeof directory) == nullptr) return errno;
  absolute = std::string(directory) + "/" + path;
  return 0;
}

// The C arrays posix_spawn takes, pointing into `strings`.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  // The pointers are good only while `strings` is neither resized nor altered. The null at the end
  // is what terminates argv and envp.
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The file actions and attributes of a hook's start, destroyed with it.
class SpawnSettings {
 public:
  // `outputFd`: the hook's stdout and stderr; -1 for /dev/null.
  explicit SpawnSettings(int outputFd) {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outputFd >= 0) {
      ::posix_spawn_file_actions_adddup2(&actions_, outputFd, STDOUT_FILENO);
      ::posix_spawn_file_actions_adddup2(&actions_, outputFd, STDERR_FILENO);
    } else {
      ::posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
      ::posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, STDERR_FILENO);
    }
    ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);

    ::posix_spawnattr_init(&attributes_);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    // The dispositions of these two signals cannot be changed, so they are left out of the set to
    // reset.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    ::posix_spawnattr_setsigdefault(&attributes_, &all);
    ::posix_spawnattr_setpgroup(&attributes_, 0);
    ::posix_spawnattr_setflags(
        &attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  }
  ~SpawnSettings() {
    ::posix_spawnattr_destroy(&attributes_);
    ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

}  // namespace

HookRunner::HookRunner(std::string program, Output output, Report report, HookTimings timings)
    : program_(std::move(program)),
      output_(std::move(output)),
      report_(std::move(report)),
      timings_(timings),
      inherited_(currentEnvironment()),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!wake_.valid()) {
    unavailable_ = std::string("cannot run hooks: ") + std::strerror(errno);
    return;
  }
  supervisor_ = std::thread([this] { supervise(); });
}

HookRunner::~HookRunner() {
  stop();
}

void HookRunner::run(HookRequest request) {
  // Needs no lock: the text is written only in the constructor.
  if (!unavailable_.empty()) {
    report_({std::move(request), HookOutcome::Kind::NotStarted, 0, unavailable_});
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // Checking the flag and queueing happen under one lock, so a request is either refused here or
  // seen by the supervisor's final sweep of the queue.
  if (stopRequested_) {
    lock.unlock();
    report_({std::move(request), HookOutcome::Kind::NotRun, 0, kNotRunText});
    return;
  }
  waiting_[request.port].push_back(std::move(request));
  lock.unlock();
  wake();
}

void HookRunner::wake() {
  // Writes add up in the eventfd's counter, so several wake-ups may merge into one; that is
  // enough, because startWaiting looks through the whole queue.
  const std::uint64_t one = 1;
  (void)::write(wake_.get(), &one, sizeof one);
}

void HookRunner::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = true;
  }
  wake();
  // This joins the supervising thread, so a report running on that thread must not call stop().
  if (supervisor_.joinable()) supervisor_.join();
}

void HookRunner::supervise() {
  for (;;) {
    const bool stopping = startWaiting();
    // Set once only, or each lap would push the deadline further away. With the default timings, a
    // stop noticed at 10 s brings SIGTERM at 12 s and SIGKILL at 15 s.
    if (stopping && !stopSignalAt_) stopSignalAt_ = Clock::now() + timings_.stopGrace;
    if (stopping && running_.empty()) return;
    meetDeadlines(stopping);
    waitForActivity(stopping);
    reapEnded();
  }
}

bool HookRunner::startWaiting() {
  // Each lap takes at most one request under the lock and starts it after unlocking, then scans
  // again. If a start fails, its port stays free and the next lap tries that port's next request.
  for (;;) {
    std::vector<HookRequest> notRun;
    std::optional<HookRequest> next;
    bool stopping = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping = stopRequested_;
      for (auto queue = waiting_.begin(); queue != waiting_.end();) {
        if (stopping) {
          for (HookRequest& request : queue->second) notRun.push_back(std::move(request));
          queue->second.clear();
        } else if (!next && running_.count(queue->first) == 0) {
          next = std::move(queue->second.front());
          queue->second.pop_front();
        }
        // Emptied queues are erased, so front() above always finds a request.
        queue = queue->second.empty() ? waiting_.erase(queue) : std::next(queue);
      }
    }
    for (HookRequest& request : notRun) {
      report_({std::move(request), HookOutcome::Kind::NotRun, 0, kNotRunText});
    }
    if (!next) return stopping;
    start(std::move(*next));
  }
}

void HookRunner::start(HookRequest request) {
  std::string path;
  if (const int failure = absolutePath(request.path, path); failure != 0) {
    report_({std::move(request), HookOutcome::Kind::NotStarted, failure,
             std::string("cannot learn the current directory: ") + std::strerror(failure)});
    return;
  }
  std::vector<std::string> arguments = {program_, path};
  std::vector<std::string> environment = hookEnvironment(inherited_, request);
  std::vector<char*> argv = pointersTo(arguments);
  std::vector<char*> envp = pointersTo(environment);
  // The hook's output: a pipe whose write end only the hook holds once it has started.
  UniqueFd readEnd, writeEnd;
  if (output_) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) {
      readEnd = UniqueFd(ends[0]);
      writeEnd = UniqueFd(ends[1]);
      (void)::fcntl(readEnd.get(), F_SETFL, O_NONBLOCK);
    }
  }
  const SpawnSettings settings(writeEnd.valid() ? writeEnd.get() : -1);
  pid_t pid = -1;
  const int failure = ::posix_spawnp(&pid, program_.c_str(), settings.actions(),
                                     settings.attributes(), argv.data(), envp.data());
  writeEnd = UniqueFd();
  if (failure != 0) {
    report_({std::move(request), HookOutcome::Kind::NotStarted, failure,
             "cannot start " + program_ + ": " + std::strerror(failure)});
    return;
  }
  // A hook that has ended already is a zombie until it is reaped: its pidfd reports it.
  Running hook;
  hook.request = std::move(request);
  hook.pid = pid;
  hook.pidfd = UniqueFd(pidfdOf(pid));
  hook.hangAt = Clock::now() + timings_.hangAfter;
  hook.output = std::move(readEnd);
  const std::string port = hook.request.port;
  running_.emplace(port, std::move(hook));
}

// The whole process group: a hook's own children go with it. The group is the hook's pid,
// and that pid cannot be taken by another process before the hook has been reaped.
void HookRunner::signalHook(Running& hook, int signal, Clock::time_point now) {
  (void)::killpg(hook.pid, signal);
  hook.signalled = true;
  // Only SIGTERM sets a kill deadline. SIGKILL clears it, so it is not sent again on each lap.
  hook.killAt = signal == SIGTERM ? std::optional(now + timings_.killAfter) : std::nullopt;
}

void HookRunner::meetDeadlines(bool stopping) {
  const Clock::time_point now = Clock::now();
  const bool stopSignalDue = stopping && stopSignalAt_ && now >= *stopSignalAt_;
  for (auto& [port, hook] : running_) {
    if (hook.killAt && now >= *hook.killAt) {
      signalHook(hook, SIGKILL, now);
    } else if (!hook.signalled && now >= hook.hangAt) {
      hook.hangText = "still running after " + durationText(timings_.hangAfter) + ", sent SIGTERM";
      report_({hook.request, HookOutcome::Kind::Hanging, 0, hook.hangText});
      signalHook(hook, SIGTERM, now);
    } else if (!hook.signalled && stopSignalDue) {
      signalHook(hook, SIGTERM, now);
    }
  }
}

// These conditions must match those in meetDeadlines: a past deadline that nothing acts on would
// make poll() return at once on every lap.
std::optional<HookRunner::Clock::time_point> HookRunner::nextDeadline(bool stopping) const {
  std::optional<Clock::time_point> next;
  const auto consider = [&](Clock::time_point at) {
    if (!next || at < *next) next = at;
  };
  for (const auto& [port, hook] : running_) {
    if (hook.killAt) consider(*hook.killAt);
    if (!hook.signalled) consider(hook.hangAt);
    if (!hook.signalled && stopping && stopSignalAt_) consider(*stopSignalAt_);
    if (!hook.pidfd.valid()) consider(Clock::now() + kLookWithoutPidfd);
  }
  return next;
}

void HookRunner::waitForActivity(bool stopping) {
  std::vector<pollfd> watched;
  watched.push_back({wake_.get(), POLLIN, 0});
  for (const auto& [port, hook] : running_) {
    if (hook.pidfd.valid()) watched.push_back({hook.pidfd.get(), POLLIN, 0});
    if (hook.output.valid()) watched.push_back({hook.output.get(), POLLIN, 0});
  }
  int timeout = -1;
  if (const std::optional<Clock::time_point> deadline = nextDeadline(stopping)) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
  }
  if (::poll(watched.data(), watched.size(), timeout) > 0 && (watched[0].revents & POLLIN)) {
    std::uint64_t count = 0;
    (void)::read(wake_.get(), &count, sizeof count);
  }
}

void HookRunner::tellLine(Running& hook, std::string line) {
  if (hook.linesTold > kHookOutputLines) return;
  if (++hook.linesTold > kHookOutputLines) {
    line = "(more output left out: at most " + std::to_string(kHookOutputLines) +
           " lines a run are told)";
  } else if (line.size() > kHookOutputLineBytes) {
    line.resize(kHookOutputLineBytes);
    line += " (cut)";
  }
  output_(hook.request, line);
}

void HookRunner::readOutput(Running& hook, bool ended) {
  if (!hook.output.valid()) return;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(hook.output.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      // The pipe's end (every writer gone) or nothing more for now. A child the hook left
      // running may hold the pipe: at the hook's end what is there is all that is told.
      if (count == 0 || ended) hook.output = UniqueFd();
      break;
    }
    hook.partLine.append(buffer, static_cast<std::size_t>(count));
    for (std::size_t end = hook.partLine.find('\n'); end != std::string::npos;
         end = hook.partLine.find('\n')) {
      if (!hook.inCutLine) tellLine(hook, hook.partLine.substr(0, end));
      hook.inCutLine = false;
      hook.partLine.erase(0, end + 1);
    }
    // A long line is told cut as soon as it is longer than a line told may be, however the
    // pipe splits it, and its rest is not held: it is read up to its end and left out.
    if (hook.partLine.size() > kHookOutputLineBytes) {
      if (!hook.inCutLine) tellLine(hook, std::move(hook.partLine));
      hook.inCutLine = true;
      hook.partLine.clear();
    }
  }
  if (!hook.output.valid() && !hook.partLine.empty() && !hook.inCutLine) {
    tellLine(hook, std::move(hook.partLine));
    hook.partLine.clear();
  }
}

void HookRunner::reapEnded() {
  for (auto& [port, hook] : running_) readOutput(hook, false);
  for (auto hook = running_.begin(); hook != running_.end();) {
    int status = 0;
    const pid_t reaped = ::waitpid(hook->second.pid, &status, WNOHANG);
    const int failure = errno;
    if (reaped == 0 || (reaped < 0 && failure == EINTR)) {
      ++hook;
      continue;
    }
    readOutput(hook->second, true);
    // Someone else reaped it (SIGCHLD set to be ignored does): how it ended is not known.
    const std::string hangText = hook->second.hangText;
    HookOutcome outcome =
        reaped == hook->second.pid
            ? outcomeOf(std::move(hook->second.request), status)
            : HookOutcome{std::move(hook->second.request), HookOutcome::Kind::Unknown, failure,
                          std::string("cannot wait for the hook: ") + std::strerror(failure)};
    if (!hangText.empty()) {
      outcome.hung = true;
      outcome.text = hangText + "; " + outcome.text;
    }
    hook = running_.erase(hook);
    report_(outcome);
  }
}

}  // namespace paxlnk
