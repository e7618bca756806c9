/*
 * Plays a fixed list of steps to one TCP client from a background thread while the test watches.
 * The constructor binds, listens and starts the thread, which accepts a connection, runs the steps
 * in order, then goes on reading until the client closes or the destructor signals the eventfd.
 * Bytes read are appended to received_, where expectation steps search them. received_, problems_
 * and done_ are shared between the threads under mutex_; while the thread runs, it alone uses
 * connection_ and matched_.
 */
#include "support/scripted_tcp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace paxlnk::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::string osError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Rounds up, so 0.3 ms left becomes a 1 ms wait rather than a busy loop of zero timeouts. A past
// deadline gives 0, because poll() takes a negative timeout as endless.
int millisecondsUntil(Clock::time_point until) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::max<decltype(left)>(left, 0));
}

std::string hex(const Octets& bytes) {
  std::string text;
  // Two digits, a space and the terminating NUL. The space after the last byte stays, and the
  // message of a failed expectation relies on it.
  char piece[4];
  for (std::uint8_t byte : bytes) {
    std::snprintf(piece, sizeof piece, "%02X ", byte);
    text += piece;
  }
  return text.empty() ? "nothing" : text;
}

}  // namespace

std::vector<ServerStep> sendInSegments(const std::vector<Octets>& segments,
                                       std::chrono::milliseconds gap) {
  std::vector<ServerStep> steps;
  for (const Octets& segment : segments) {
    // Pauses go only between segments: three segments give send, pause, send, pause, send.
    if (!steps.empty()) steps.push_back(pause(gap));
    steps.push_back(sendBytes(segment));
  }
  return steps;
}

ScriptedTcpServer::ScriptedTcpServer(std::vector<ServerStep> script, Family family,
                                     const std::string& ipv4)
    : script_(std::move(script)), family_(family), ipv4_(ipv4) {
  const int domain = family == Family::kIPv4 ? AF_INET : AF_INET6;
  listener_ = UniqueFd(::socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener_.valid()) throw std::runtime_error(osError("socket"));
  sockaddr_storage address{};
  socklen_t length = 0;
  if (family == Family::kIPv4) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    v4.sin_family = AF_INET;
    // Malformed text makes inet_pton return 0 without setting errno, so the message names the
    // address instead.
    if (::inet_pton(AF_INET, ipv4.c_str(), &v4.sin_addr) != 1) {
      throw std::runtime_error("not an IPv4 address: " + ipv4);
    }
    length = sizeof v4;
  } else {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    length = sizeof v6;
  }
  // The port is still zero here, so bind() lets the kernel choose one and getsockname() writes it
  // back into address. Once listen() succeeds a client can connect, even before the thread reaches
  // accept.
  if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_.get(), 1) != 0 ||
      ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error(osError("listen on loopback"));
  }
  port_ = ntohs(family == Family::kIPv4 ? reinterpret_cast<sockaddr_in&>(address).sin_port
                                        : reinterpret_cast<sockaddr_in6&>(address).sin6_port);
  stop_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!stop_.valid()) throw std::runtime_error(osError("eventfd"));
  // Started last: run() finds each descriptor ready, and a throw above leaves no running thread
  // behind.
  thread_ = std::thread([this] { run(); });
}

ScriptedTcpServer::~ScriptedTcpServer() {
  const std::uint64_t one = 1;
  // The eventfd is never read, so it stays readable and ends later waits as well as the current
  // one. The join must come before the members are destroyed, since the thread uses them.
  [[maybe_unused]] ssize_t written = ::write(stop_.get(), &one, sizeof one);
  thread_.join();
}

NetworkAddress ScriptedTcpServer::address(NetworkProtocol protocol) const {
  return family_ == Family::kIPv4 ? NetworkAddress{protocol, ipv4_, HostForm::kIPv4, port_}
                                  : NetworkAddress{protocol, "::1", HostForm::kIPv6, port_};
}

bool ScriptedTcpServer::finished(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return done_; });
}

std::string ScriptedTcpServer::problems() const {
  std::lock_guard lock(mutex_);
  return problems_;
}

Octets ScriptedTcpServer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void ScriptedTcpServer::note(const std::string& problem) {
  std::lock_guard lock(mutex_);
  problems_ += problems_.empty() ? problem : "; " + problem;
}

// done_ is set even when accepting failed or the connection ended early, so finished() reports
// that the script is over, not that each step was played.
void ScriptedTcpServer::run() {
  if (acceptClient()) {
    for (const ServerStep& step : script_) {
      play(step);
      if (!connection_.valid()) break;
    }
  }
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  changed_.notify_all();
  // Keeps what the client still sends until it closes or the server is destroyed.
  if (connection_.valid()) {
    collectUntil(Clock::time_point::max(), [] { return false; });
  }
}

bool ScriptedTcpServer::acceptClient() {
  pollfd waits[2] = {{listener_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
  while (::poll(waits, 2, -1) < 0) {
    if (errno != EINTR) return false;
  }
  // Stopping wins when a client is waiting at the same moment.
  if ((waits[1].revents & POLLIN) != 0) return false;
  connection_ = UniqueFd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!connection_.valid()) {
    note(osError("accept"));
    return false;
  }
  // Without this, a small send could be held back until earlier data is acknowledged and merged
  // with the next, losing the segment boundaries a script sets.
  const int on = 1;
  ::setsockopt(connection_.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return true;
}

void ScriptedTcpServer::play(const ServerStep& step) {
  switch (step.kind) {
    case ServerStep::Kind::kSend: {
      std::size_t done = 0;
      while (done < step.bytes.size()) {
        // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished
        // client into an EPIPE error instead of a SIGPIPE that could end the test process.
        const ssize_t n = ::send(connection_.get(), step.bytes.data() + done,
                                 step.bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          note(osError("send"));
          connection_.reset();
          return;
        }
        done += static_cast<std::size_t>(n);
      }
      return;
    }
    case ServerStep::Kind::kPause:
      collectUntil(Clock::now() + step.time, [] { return false; });
      return;
    case ServerStep::Kind::kStall: {
      pollfd stopping{stop_.get(), POLLIN, 0};
      const auto until = Clock::now() + step.time;
      // Polls only the stop descriptor, so nothing is read from the client. After EINTR the
      // timeout is computed anew from the fixed deadline.
      while (::poll(&stopping, 1, millisecondsUntil(until)) < 0 && errno == EINTR) {
      }
      return;
    }
    case ServerStep::Kind::kExpect: {
      const auto arrived = [&] {
        std::lock_guard lock(mutex_);
        // Searches only past the previous match. If FF FB 01 FF FD 03 arrived and FF FD 03 is
        // expected, it is found at 3 and matched_ becomes 6; the skipped FF FB 01 can't satisfy a
        // later step.
        const auto from = received_.begin() + static_cast<std::ptrdiff_t>(matched_);
        const auto found = std::search(from, received_.end(), step.bytes.begin(), step.bytes.end());
        if (found == received_.end()) return false;
        matched_ = static_cast<std::size_t>(found - received_.begin()) + step.bytes.size();
        return true;
      };
      // Looks before waiting, as the bytes may have come in during an earlier step.
      if (arrived() || collectUntil(Clock::now() + step.time, arrived)) return;
      note("expected " + hex(step.bytes) + "within " + std::to_string(step.time.count()) +
           " ms; the client sent " + hex(received()));
      return;
    }
    case ServerStep::Kind::kClose:
      // A FIN, and the socket kept to read what the client still sends: closing it with
      // unread bytes would answer them with a reset instead.
      ::shutdown(connection_.get(), SHUT_WR);
      return;
    case ServerStep::Kind::kFlood:
      playFlood(step);
      return;
    case ServerStep::Kind::kReset: {
      // Lingering on with zero seconds makes the close drop unsent data and send a RST.
      const linger abort{1, 0};
      ::setsockopt(connection_.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      connection_.reset();
      return;
    }
  }
}

void ScriptedTcpServer::playFlood(const ServerStep& step) {
  const auto until = Clock::now() + step.time;
  auto nextCopy = Clock::now();
  std::size_t sentOfCopy = 0;  // a copy is sent whole before the next begins
  while (Clock::now() < until) {
    const bool due = sentOfCopy > 0 || Clock::now() >= nextCopy;
    // Asks for POLLOUT only when a copy is due; a writable socket would otherwise wake poll() at
    // once throughout the gap.
    pollfd waits[2] = {{connection_.get(), static_cast<short>(POLLIN | (due ? POLLOUT : 0)), 0},
                       {stop_.get(), POLLIN, 0}};
    const auto wake = due ? until : std::min(until, nextCopy);
    const int ready = ::poll(waits, 2, std::max(1, millisecondsUntil(wake)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (waits[1].revents & POLLIN) != 0) return;
    if ((waits[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0 && !collectAvailable()) return;
    if ((waits[0].revents & POLLOUT) == 0) continue;
    const ssize_t n = ::send(connection_.get(), step.bytes.data() + sentOfCopy,
                             step.bytes.size() - sentOfCopy, MSG_NOSIGNAL | MSG_DONTWAIT);
    // A full send buffer leads back to poll(), so the client's bytes are still read and a stop is
    // noticed.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      connection_.reset();  // the client went away: the flood is over
      return;
    }
    sentOfCopy += static_cast<std::size_t>(n);
    if (sentOfCopy == step.bytes.size()) {
      sentOfCopy = 0;
      // The gap runs from the end of one copy to the start of the next.
      nextCopy = Clock::now() + step.gap;
    }
  }
}

bool ScriptedTcpServer::collectAvailable() {
  std::uint8_t chunk[4096];
  for (;;) {
    const ssize_t n = ::recv(connection_.get(), chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    if (n <= 0) {
      connection_.reset();
      return false;
    }
    std::lock_guard lock(mutex_);
    received_.insert(received_.end(), chunk, chunk + n);
  }
}

template <typename Condition>
bool ScriptedTcpServer::collectUntil(Clock::time_point until, Condition stopWhen) {
  while (true) {
    pollfd waits[2] = {{connection_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    // The maximum stands for no deadline; its distance in milliseconds would not fit an int.
    const int timeout = until == Clock::time_point::max() ? -1 : millisecondsUntil(until);
    const int ready = ::poll(waits, 2, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (waits[1].revents & POLLIN) != 0) return false;
    std::uint8_t chunk[4096];
    const ssize_t n = ::recv(connection_.get(), chunk, sizeof chunk, 0);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      connection_.reset();  // the client closed, or reset
      return false;
    }
    {
      std::lock_guard lock(mutex_);
      received_.insert(received_.end(), chunk, chunk + n);
    }
    // Called after the lock is released, because the expectation's condition locks the same
    // non-recursive mutex.
    if (stopWhen()) return true;
  }
}

}  // namespace paxlnk::testing
