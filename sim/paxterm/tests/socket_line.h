#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "sim/paxterm/line_endpoint.h"

namespace paxlnk::testing {

// A connected socket pair standing in for the serial line: paxterm's end is a LineEndpoint,
// the test plays the computer on the other end. SOCK_SEQPACKET keeps each of paxterm's writes
// apart, so the computer's end sees how the line handed the bytes over.
class SocketLine final : public LineEndpoint {
 public:
  explicit SocketLine(int type = SOCK_STREAM) {
    int fds[2];
    ::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds);
    terminal_ = fds[0];
    computer_ = fds[1];
    ::fcntl(terminal_, F_SETFL, O_NONBLOCK);
  }
  ~SocketLine() override {
    ::close(terminal_);
    closeComputer();
  }

  int fd() const override { return terminal_; }
  bool awaitComputer(WaitMask, std::string&) override { return true; }
  long speed() const override { return 0; }
  long speedInSettings() const override { return 0; }

  // The computer's side.
  void send(const std::string& bytes) { (void)!::write(computer_, bytes.data(), bytes.size()); }
  // Exactly `count` bytes, or fewer when `limit` passes first.
  std::string receive(std::size_t count, std::chrono::milliseconds limit) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (got.size() < count) {
      // A look past the deadline still takes what is there: a test woken late is no fault.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready{computer_, POLLIN, 0};
      if (::poll(&ready, 1, left.count() > 0 ? static_cast<int>(left.count()) + 1 : 0) <= 0) break;
      char buffer[4096];
      ssize_t n = ::read(computer_, buffer, std::min(sizeof buffer, count - got.size()));
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  // The computer's end, for reads of its own.
  int computerFd() const { return computer_; }
  void closeComputer() {
    if (computer_ >= 0) ::close(computer_);
    computer_ = -1;
  }

 private:
  int terminal_ = -1;
  int computer_ = -1;
};

}  // namespace paxlnk::testing
