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

bool BoundedStream::awaitRequest(std::chrono::milliseconds limit, int othersFd) {
  if (buffered()) return true;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    pollfd fds[3] = {{sock_, POLLIN, 0}, {stopFd_, POLLIN, 0}, {othersFd, POLLIN, 0}};
    const int n = ::poll(fds, othersFd >= 0 ? 3 : 2, millisecondsUntil(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || fds[1].revents != 0 || (othersFd >= 0 && fds[2].revents != 0)) return false;
    return fds[0].revents != 0;
  }
}

void BoundedStream::headBegins() {
  headDeadline_ = Clock::now() + headTime_;
  headRead_ = 0;
  inHead_ = true;
}

BoundedStream::Clock::time_point BoundedStream::readDeadline() const {
  return inHead_ ? headDeadline_ : Clock::now() + idleTime_;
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
  return buffered() || waitFor(POLLIN, readDeadline());
}

bool BoundedStream::is_writable() const {
  return waitFor(POLLOUT, Clock::now() + writeTime_);
}

ssize_t BoundedStream::read(char* ptr, size_t size) {
  if (!buffered()) {
    if (!waitFor(POLLIN, readDeadline())) return -1;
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
    headRead_ += n;
    if (headRead_ > headBytes_) return -1;
  }
  std::memcpy(ptr, buffer_ + begin_, n);
  begin_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t BoundedStream::write(const char* ptr, size_t size) {
  if (!waitFor(POLLOUT, Clock::now() + writeTime_)) return -1;
  ssize_t n;
  do {
    n = ::send(sock_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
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
