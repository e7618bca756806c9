/*
 * Bounds the waits of one HTTP connection by polling before the socket calls, with the stop
 * descriptor in each poll. headBegins() starts the head's clock and byte count, which hold until
 * headRead(); after that each wait for input gets the idle time anew. Reads are served from
 * buffer_, refilled only when empty, so bytes already received need no poll. Readiness includes
 * hang-ups and errors, which the recv or send that follows reports.
 */
#include "web/bounded_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace paxlnk::web {
namespace {

// poll() waits forever on a negative value, so a past deadline gives 0. The cast rounds down and
// the added 1 keeps poll from waking early: 2.7 ms left gives 3, though less than 1 ms gives 0.
int millisecondsUntil(BoundedStream::Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - BoundedStream::Clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(left.count()) + 1;
}

// The address getpeername or getsockname gives, as text and port.
template <typename Call>
void addressOf(int sock, Call call, std::string& ip, int& port) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  ip.clear();
  port = 0;
  // On failure, as for an address family other than the two below, the caller gets an empty `ip`
  // and port 0.
  if (call(sock, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return;
  char text[INET6_ADDRSTRLEN] = "";
  if (storage.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (storage.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  }
  ip = text;
}

}  // namespace

bool BoundedStream::awaitRequest(std::chrono::milliseconds limit) {
  if (buffered()) return true;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    pollfd fds[3] = {{sock_, POLLIN, 0}, {stopFd_, POLLIN, 0}, {othersFd_, POLLIN, 0}};
    const int n = ::poll(fds, 3, millisecondsUntil(deadline));
    if (n < 0 && errno == EINTR) continue;
    // The stop and other waiting connections win over a request that arrived in the same poll.
    if (n <= 0 || fds[1].revents != 0 || fds[2].revents != 0) return false;
    return fds[0].revents != 0;
  }
}

void BoundedStream::headBegins() {
  headBegan_ = Clock::now();
  headRead_ = 0;
  inHead_ = true;
}

bool BoundedStream::waitForHead() const {
  const Clock::time_point deadline = headBegan_ + bounds_.headTime;
  const Clock::time_point busyDeadline = headBegan_ + bounds_.headTimeWhenBusy;
  for (;;) {
    const Clock::time_point now = Clock::now();
    // Before the busy deadline only the socket and the stop are watched; after it, others
    // waiting end the wait too.
    const bool watchOthers = now >= busyDeadline;
    pollfd fds[3] = {{sock_, POLLIN, 0}, {stopFd_, POLLIN, 0}, {othersFd_, POLLIN, 0}};
    // With headTime 10 s and headTimeWhenBusy 2 s, the first poll lasts up to 2 s without
    // othersFd, which while readable would wake it at once, over and over; the next covers the
    // remaining 8 s with it.
    const int n =
        ::poll(fds, watchOthers ? 3 : 2,
               millisecondsUntil(watchOthers ? deadline : std::min(deadline, busyDeadline)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || fds[1].revents != 0) return false;
    if (n > 0 && fds[0].revents != 0) return true;
    if (watchOthers && n > 0 && fds[2].revents != 0) return false;
    if (Clock::now() >= deadline) return false;
  }
}

bool BoundedStream::waitFor(short events, Clock::time_point deadline) const {
  for (;;) {
    pollfd fds[2] = {{sock_, events, 0}, {stopFd_, POLLIN, 0}};
    const int n = ::poll(fds, 2, millisecondsUntil(deadline));
    if (n < 0 && errno == EINTR) continue;
    return n > 0 && fds[1].revents == 0 && fds[0].revents != 0;
  }
}

bool BoundedStream::is_readable() const {
  if (buffered()) return true;
  return inHead_ ? waitForHead() : waitFor(POLLIN, Clock::now() + bounds_.idleTime);
}

bool BoundedStream::is_writable() const {
  return waitFor(POLLOUT, Clock::now() + bounds_.writeTime);
}

ssize_t BoundedStream::read(char* ptr, size_t size) {
  if (!buffered()) {
    if (!is_readable()) return -1;
    ssize_t n;
    do {
      n = ::recv(sock_, buffer_, sizeof buffer_, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return n;
    begin_ = 0;
    end_ = static_cast<std::size_t>(n);
  }
  const std::size_t n = std::min(size, end_ - begin_);
  if (inHead_) {
    // Counts bytes handed out, not received, so body bytes that came along in buffer_ are not
    // charged to the head. With headBytes 8192, the 8193rd byte is refused before it is copied.
    headRead_ += n;
    if (headRead_ > bounds_.headBytes) return -1;
  }
  std::memcpy(ptr, buffer_ + begin_, n);
  begin_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t BoundedStream::write(const char* ptr, size_t size) {
  if (!waitFor(POLLOUT, Clock::now() + bounds_.writeTime)) return -1;
  ssize_t n;
  do {
    // MSG_DONTWAIT keeps a full send buffer from blocking past writeTime; MSG_NOSIGNAL makes a
    // closed peer an EPIPE error instead of a SIGPIPE. Fewer than `size` bytes may be taken.
    n = ::send(sock_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  // The room poll saw can be gone by now: 0 says nothing was taken, not that the connection
  // failed.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  return n;
}

void BoundedStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  addressOf(sock_, ::getpeername, ip, port);
}

void BoundedStream::get_local_ip_and_port(std::string& ip, int& port) const {
  addressOf(sock_, ::getsockname, ip, port);
}

}  // namespace paxlnk::web
