/*
 * Starts a child process with its standard streams on pipes, feeds it keystrokes, and gathers what
 * it printed and how it ended. The constructor forks and keeps the parent's pipe ends, which
 * type() and wait() then use. wait() ends the input, drains both outputs and only then reaps the
 * child, so it comes last. An object destroyed without wait() kills and reaps its child instead.
 */
#include "program_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace paxlnk::testing {
namespace {

// Blocks until every copy of the pipe's write end is closed. A read interrupted by a signal is
// retried; another error returns what was gathered so far.
std::string readAll(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return out;
    }
  }
}

}  // namespace

Program::Program(const std::vector<std::string>& arguments, const std::string& directory,
                 const std::string& com1, const std::string& keys,
                 const std::vector<std::string>& launcher) {
  int in[2], out[2], err[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // The child's own copy of in[1] must go, or its stdin would never reach end of file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    if (com1.empty()) {
      ::unsetenv("PAXLNK_COM1");
    } else {
      ::setenv("PAXLNK_COM1", com1.c_str(), 1);
    }
    std::vector<std::string> copies = launcher;
    copies.push_back(PAXLNK_BINARY);
    copies.insert(copies.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // Pointers are taken only once copies is complete, as growing it could move the strings.
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  keysFd_ = in[1];
  type(keys);
  outFd_ = out[0];
  errFd_ = err[0];
}

Program::~Program() {
  // wait() leaves pid_ at -1, and kill() with -1 would signal every process this user may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (keysFd_ >= 0) ::close(keysFd_);
  if (outFd_ >= 0) ::close(outFd_);
  if (errFd_ >= 0) ::close(errFd_);
}

void Program::signal(int signalNumber) {
  ::kill(pid_, signalNumber);
}

void Program::type(const std::string& keys) {
  if (!keys.empty() && ::write(keysFd_, keys.data(), keys.size()) < 0) {
    // The program may already have ended; its exit status tells the test.
  }
}

ProgramResult Program::wait() {
  return wait(-1);
}

ProgramResult Program::wait(int limitMs) {
  ProgramResult result;
  ::close(keysFd_);
  keysFd_ = -1;
  if (limitMs >= 0) {
    // The screen comes at exit only: its pipe is at its end once the program has gone.
    pollfd out{outFd_, POLLIN, 0};
    if (::poll(&out, 1, limitMs) == 0) ::kill(pid_, SIGKILL);
  }
  // The program prints its screen at exit only, and errors are a few lines: both fit their
  // pipes, so reading them after each other cannot deadlock.
  result.screen = readAll(outFd_);
  result.errors = readAll(errFd_);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  // A child ended by SIGKILL (9) gives 137.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string readFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  // The temporary stream is flushed and closed when this statement ends, so a program started next
  // sees the bytes.
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace paxlnk::testing
