/*
 * Wraps a kernel counter, starting at 0, that a poll loop can watch: fd() is readable while it is
 * above 0.
 */
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace paxlnk::web {

// An eventfd, closed with its owner.
class EventFd {
 public:
  explicit EventFd(int flags) : fd_(::eventfd(0, flags | EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~EventFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  EventFd(const EventFd&) = delete;
  EventFd& operator=(const EventFd&) = delete;
  int fd() const { return fd_; }
  void add() const {
    const std::uint64_t one = 1;
    (void)!::write(fd_, &one, sizeof one);
  }
  // The descriptor is non-blocking, so taking from an empty counter returns at once.
  void take() const {
    std::uint64_t value = 0;
    (void)!::read(fd_, &value, sizeof value);
  }

 private:
  int fd_;
};

}  // namespace paxlnk::web
