#include "e2e/job_shell.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace paxlnk::e2e {
namespace {

// A short write carries on with the rest; an error drops what is left without a report. For a pipe
// whose reader has gone, that holds only while SIGPIPE is ignored.
void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// The program: a process group of its own that owns the terminal, then exec.
[[noreturn]] void runProgram(const Spawn& spawn, int terminal, const sigset_t& mask) {
  ::setpgid(0, 0);
  ::tcsetpgrp(terminal, ::getpid());  // SIGTTOU is still ignored here, as in the shell
  ::signal(SIGTTOU, SIG_DFL);
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  // _exit skips the exit handlers and stdio buffers copied from the test process by fork.
  if (::chdir(spawn.cwd.c_str()) != 0) ::_exit(127);
  for (const auto& [name, value] : spawn.env) ::setenv(name.c_str(), value.c_str(), 1);
  ::dup2(terminal, STDIN_FILENO);
  ::dup2(terminal, STDOUT_FILENO);
  const int errors = ::open(spawn.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (errors < 0) ::_exit(127);
  ::dup2(errors, STDERR_FILENO);
  std::vector<char*> argv;
  for (const std::string& word : spawn.argv) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// The shell: leads the terminal's session, runs the program, reports its stops and
// continuations on `events`, obeys fg and bg from `commands`, and ends with the program's
// status (killing it when the commands end first).
[[noreturn]] void runShell(const Spawn& spawn, const std::string& terminalPath, int commands,
                           int events) {
  ::setsid();
  const int terminal = ::open(terminalPath.c_str(), O_RDWR);
  if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0) ::_exit(126);
  ::signal(SIGTTOU, SIG_IGN);
  // SIGCHLD is blocked before the fork, so a program that ends at once still leaves its signal for
  // the signalfd. `mask` keeps the earlier signal mask, which runProgram restores before exec.
  sigset_t children, mask;
  ::sigemptyset(&children);
  ::sigaddset(&children, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &children, &mask);
  const int childEvents = ::signalfd(-1, &children, SFD_CLOEXEC);

  // Parent and child both set the process group and the terminal's owner: whichever runs first,
  // the group exists before either relies on it.
  const pid_t program = ::fork();
  if (program == 0) runProgram(spawn, terminal, mask);
  ::setpgid(program, program);
  ::tcsetpgrp(terminal, program);

  while (true) {
    pollfd watched[2] = {{commands, POLLIN, 0}, {childEvents, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) continue;
    if ((watched[1].revents & POLLIN) != 0) {
      signalfd_siginfo info;
      (void)!::read(childEvents, &info, sizeof info);
      int status = 0;
      // Several changes can merge into one SIGCHLD, so this loops until waitpid has nothing more
      // to report.
      while (::waitpid(program, &status, WNOHANG | WUNTRACED | WCONTINUED) == program) {
        // The terminal is taken back before the event is written, so a test that has read
        // "stopped" finds the shell in the foreground.
        if (WIFSTOPPED(status)) {
          ::tcsetpgrp(terminal, ::getpgrp());
          writeAll(events, "stopped " + std::to_string(WSTOPSIG(status)) + "\n");
        } else if (WIFCONTINUED(status)) {
          writeAll(events, "continued\n");
        } else {
          ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        }
      }
    }
    // POLLHUP alone also leads here: once the test closes its end, read returns 0 and the
    // program's whole group is killed.
    if ((watched[0].revents & (POLLIN | POLLHUP)) != 0) {
      char what = 0;
      if (::read(commands, &what, 1) != 1) {
        ::kill(-program, SIGKILL);
        ::kill(-program, SIGCONT);
        ::waitpid(program, nullptr, 0);
        ::_exit(125);
      }
      // The terminal changes hands before SIGCONT; a program woken first could read the keyboard
      // from the background and be stopped again by SIGTTIN. 'b' sends only the signal.
      if (what == 'f') ::tcsetpgrp(terminal, program);
      ::kill(-program, SIGCONT);
    }
  }
}

}  // namespace

void JobShell::resize(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ::ioctl(pty_.master(), TIOCSWINSZ, &size);
}

JobShell::JobShell(const Spawn& spawn) {
  const std::string& terminalPath = pty_.slavePath();
  resize(25, 80);
  ::tcgetattr(pty_.master(), &before_);

  int commandPipe[2], eventPipe[2];
  if (::pipe2(commandPipe, O_CLOEXEC) != 0 || ::pipe2(eventPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  leader_ = ::fork();
  if (leader_ < 0) throw std::runtime_error("fork");
  // The shell must drop its copy of the command pipe's write end, or closing commands_ in the
  // destructor would never reach it as end of file.
  if (leader_ == 0) {
    ::close(commandPipe[1]);
    ::close(eventPipe[0]);
    runShell(spawn, terminalPath, commandPipe[0], eventPipe[1]);
  }
  ::close(commandPipe[0]);
  ::close(eventPipe[1]);
  commands_ = commandPipe[1];
  events_ = eventPipe[0];
  // A pidfd turns readable when the process ends, which gives wait() a time limit that waitpid
  // lacks.
  leaderFd_ = static_cast<int>(::syscall(SYS_pidfd_open, leader_, 0));
  // Started after the fork, so the child never inherits outputLock_ held by a thread it does not
  // have.
  reader_ = std::thread([this] { readTerminal(); });
}

// The reader runs on until the shell has ended or five seconds have passed, so a program blocked
// on a full terminal can still finish its write. It is joined before the members it uses are
// destroyed.
JobShell::~JobShell() {
  ::close(commands_);  // the shell kills the program if it still runs
  wait(std::chrono::milliseconds(5000));
  reading_ = false;
  reader_.join();
  ::close(events_);
  ::close(leaderFd_);
}

void JobShell::readTerminal() {
  char buffer[4096];
  while (reading_) {
    pollfd ready{pty_.master(), POLLIN, 0};
    // The 50 ms limit lets the loop notice reading_ turning false on a silent terminal.
    if (::poll(&ready, 1, 50) <= 0 || (ready.revents & POLLIN) == 0) continue;
    const ssize_t size = ::read(pty_.master(), buffer, sizeof buffer);
    if (size <= 0) continue;
    std::lock_guard<std::mutex> hold(outputLock_);
    output_.append(buffer, static_cast<std::size_t>(size));
  }
}

void JobShell::type(std::string_view bytes) {
  writeAll(pty_.master(), bytes);
}

std::string JobShell::output() const {
  std::lock_guard<std::mutex> hold(outputLock_);
  return output_;
}

termios JobShell::settings() const {
  termios now{};
  ::tcgetattr(pty_.master(), &now);
  return now;
}

// Buffered lines are served before the pipe is read: if "stopped 20\ncontinued\n" arrives in one
// read, this call returns "stopped 20" and the next "continued". The end of the pipe gives
// nothing, just as a timeout does.
std::optional<std::string> JobShell::nextEvent(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (const auto end = eventBuffer_.find('\n'); end != std::string::npos) {
      std::string event = eventBuffer_.substr(0, end);
      eventBuffer_.erase(0, end + 1);
      return event;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{events_, POLLIN, 0};
    // A negative timeout would make poll wait forever, so a passed deadline is caught first.
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
      return std::nullopt;
    }
    char buffer[256];
    const ssize_t size = ::read(events_, buffer, sizeof buffer);
    if (size <= 0) return std::nullopt;
    eventBuffer_.append(buffer, static_cast<std::size_t>(size));
  }
}

void JobShell::command(char what) {
  writeAll(commands_, std::string_view(&what, 1));
}

void JobShell::foreground() {
  command('f');
}

void JobShell::background() {
  command('b');
}

// The shell can be reaped only once, so the status is kept and later calls, the destructor's
// included, return it at once.
std::optional<int> JobShell::wait(std::chrono::milliseconds limit) {
  if (status_) return status_;
  pollfd ended{leaderFd_, POLLIN, 0};
  if (::poll(&ended, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
  int raw = 0;
  if (::waitpid(leader_, &raw, 0) != leader_) return std::nullopt;
  // A program killed by signal 9 makes the shell exit normally with 137, which passes through the
  // first branch; the second is for a shell that was itself killed.
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return status_;
}

}  // namespace paxlnk::e2e
