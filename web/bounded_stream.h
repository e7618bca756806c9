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

  // `headTime`, `headBytes`: the bounds of a request's head; `idleTime`: of any other wait
  // for the client's bytes; `writeTime`: of a wait for the client to take some.
  BoundedStream(int sock, int stopFd, std::chrono::milliseconds headTime, std::size_t headBytes,
                std::chrono::milliseconds idleTime, std::chrono::milliseconds writeTime)
      : sock_(sock),
        stopFd_(stopFd),
        headTime_(headTime),
        headBytes_(headBytes),
        idleTime_(idleTime),
        writeTime_(writeTime) {}

  // Waits up to `limit` for the next request's first byte; false when none came, the stop
  // came, or (when `othersFd` is given) another connection waits for this thread.
  bool awaitRequest(std::chrono::milliseconds limit, int othersFd);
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
  Clock::time_point readDeadline() const;
  // Whether the socket has `events` before `deadline` (and the stop has not come).
  bool waitFor(short events, Clock::time_point deadline) const;

  const int sock_;
  const int stopFd_;
  const std::chrono::milliseconds headTime_;
  const std::size_t headBytes_;
  const std::chrono::milliseconds idleTime_;
  const std::chrono::milliseconds writeTime_;
  char buffer_[4096];
  std::size_t begin_ = 0, end_ = 0;
  bool inHead_ = false;
  Clock::time_point headDeadline_{};
  std::size_t headRead_ = 0;
};

}  // namespace paxlnk::web
