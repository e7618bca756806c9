/*
 * Starts a program with fork and execv, its output going to files, and follows it through a pidfd
 * until it is reaped. Only wait() reaps the child and records its status, and running() merely
 * looks at that record. A child that has ended therefore counts as running until wait() collects
 * it, and until then the kernel cannot give its pid to another process that a kill would hit.
 */
#include "e2e/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace paxlnk::e2e {
namespace {

// _exit skips the exit handlers and the unflushed stdio buffers that the fork copied from the
// test.
[[noreturn]] void childFails() {
  ::_exit(127);
}

void redirect(const std::string& path, int target) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::dup2(fd, target) < 0) childFails();
  ::close(fd);
}

}  // namespace

ChildProcess::ChildProcess(const Spawn& spawn) : endSignal_(spawn.endSignal) {
  int pipeFds[2] = {-1, -1};
  // Without O_CLOEXEC the child would keep its own copy of the write end and never see end of
  // input; the dup2 onto stdin drops the flag for that descriptor.
  if (spawn.stdinPipe && ::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<char*> argv;
  for (const std::string& word : spawn.argv) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    if (::chdir(spawn.cwd.c_str()) != 0) childFails();
    for (const auto& [name, value] : spawn.env) ::setenv(name.c_str(), value.c_str(), 1);
    int input = spawn.stdinPipe ? pipeFds[0] : ::open("/dev/null", O_RDONLY);
    if (input < 0 || ::dup2(input, STDIN_FILENO) < 0) childFails();
    redirect(spawn.stdoutPath, STDOUT_FILENO);
    redirect(spawn.stderrPath, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    childFails();
  }
  if (spawn.stdinPipe) {
    ::close(pipeFds[0]);
    stdin_ = pipeFds[1];
  }
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd_ < 0) throw std::runtime_error("pidfd_open");
}

void ChildProcess::signal(int signalNumber) {
  if (running()) ::kill(pid_, signalNumber);
}

ChildProcess::~ChildProcess() {
  if (running() && endSignal_ != SIGKILL) {
    ::kill(pid_, endSignal_);
    wait(std::chrono::milliseconds(5000));
  }
  if (running()) {
    ::kill(pid_, SIGKILL);
    wait(std::chrono::milliseconds(5000));
  }
  if (stdin_ >= 0) ::close(stdin_);
  ::close(pidfd_);
}

void ChildProcess::type(std::string_view bytes) {
  if (stdin_ >= 0) (void)!::write(stdin_, bytes.data(), bytes.size());
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
  if (status_) return status_;
  // A pidfd turns readable when its process ends, which gives the wait a time limit that waitpid
  // lacks.
  pollfd ended{pidfd_, POLLIN, 0};
  if (::poll(&ended, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
  int raw = 0;
  if (::waitpid(pid_, &raw, 0) != pid_) return std::nullopt;
  // An exit code is kept as it is; an end by SIGTERM (15) gives 143.
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return status_;
}

std::optional<long> ChildProcess::peakResidentKilobytes() const {
  if (!running()) return std::nullopt;
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return std::nullopt;
}

}  // namespace paxlnk::e2e
