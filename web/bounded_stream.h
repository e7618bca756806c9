#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace paxlnk::web {

// A connection's socket as cpp-httplib reads and writes it, with the bounds it lacks: a
// request's head whole within a time and a size however slowly it trickles in, a write taken
// within a time, and every wait cut short by the server's stop (`stopFd` readable). Reads go
// through a buffer of its own: the library's line reader asks for a byte at a time.
class BoundedStream final : public httplib::Stream {
 public:
  using Clock = std::chrono::steady_clock;

  struct Bounds {
    std::chrono::milliseconds headTime;  // for a request's head to come whole
    std::size_t headBytes;               // ... and its size
    // The head's time while `othersFd` is readable (others wait for this thread).
    std::chrono::milliseconds headTimeWhenBusy;
    std::chrono::milliseconds idleTime;   // any other wait for the client's bytes
    std::chrono::milliseconds writeTime;  // a wait for the client to take some
  };
  BoundedStream(int sock, int stopFd, int othersFd, Bounds bounds)
      : sock_(sock), stopFd_(stopFd), othersFd_(othersFd), bounds_(bounds) {}

  // Waits up to `limit` for the next request's first byte on a kept connection; false when
  // none came, the stop came, or another connection waits for this thread.
  bool awaitRequest(std::chrono::milliseconds limit);
  // The head of a request begins, or has been read whole.
  void headBegins();
  void headRead() { inHead_ = false; }

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return sock_; }

 private:
  bool buffered() const { return begin_ < end_; }
  // Whether the socket has `events` before `deadline` (and the stop has not come).
  bool waitFor(short events, Clock::time_point deadline) const;
  // A wait for the rest of a head: cut at the head's deadline, or once it has taken
  // headTimeWhenBusy while others wait.
  bool waitForHead() const;

  const int sock_;
  const int stopFd_;
  const int othersFd_;
  const Bounds bounds_;
  char buffer_[4096];
  std::size_t begin_ = 0, end_ = 0;
  bool inHead_ = false;
  Clock::time_point headBegan_{};
  std::size_t headRead_ = 0;
};

}  // namespace paxlnk::web
