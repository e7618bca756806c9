/*
 * Connects to a network port and moves bytes on the caller's thread, so input is read only while
 * pumpUntil() runs, directly or through receive(). What is read goes to wire_ first, then to
 * data_, either as it is or through the session, whose answers flush() writes at once. Once end_
 * leaves kOpen, reading stops and writes are dropped without an error, but data already in hand
 * can still be taken.
 */
#include "support/network_test_client.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "serial/network/connect_failure_text.h"
#include "serial/network/tcp_connection.h"

namespace paxlnk::testing {
namespace {

using Clock = std::chrono::steady_clock;

// How often pumpUntil() looks at its condition while nothing arrives: it may wait on another
// thread (a scripted server's progress).
constexpr int kLookAgainMilliseconds = 10;

int millisecondsUntil(Clock::time_point until) {
  // Rounding up turns 0.3 ms left into a 1 ms wait instead of a busy loop of zero waits; the floor
  // of 0 matters because poll() takes a negative timeout as no limit.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::max<decltype(left)>(left, 0));
}

}  // namespace

NetworkTestClient::NetworkTestClient(const NetworkAddress& address) {
  ConnectOutcome outcome = connectTcp(address);
  if (!outcome.socket.valid()) {
    throw std::runtime_error(explainConnectFailure(outcome.failure, address));
  }
  socket_ = std::move(outcome.socket);
  if (address.protocol == NetworkProtocol::kRfc2217) {
    session_ = std::make_unique<Rfc2217Session>();
    session_->start();
    flush();
  }
}

void NetworkTestClient::send(const Octets& data) {
  if (!session_) {
    writeAll(data);
    return;
  }
  session_->send(data);
  flush();
}

void NetworkTestClient::flush() {
  if (!session_) return;
  Octets out;
  session_->appendOutputTo(out);
  takeEvents();
  writeAll(out);
}

void NetworkTestClient::writeAll(const Octets& bytes) {
  std::size_t done = 0;
  while (done < bytes.size() && end_ == End::kOpen) {
    // MSG_NOSIGNAL turns a write to a broken connection into an error here instead of a SIGPIPE
    // that would end the test program.
    const ssize_t n = ::send(socket_.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (errno == EAGAIN) {
      pollfd writable{socket_.get(), POLLOUT, 0};
      ::poll(&writable, 1, 1000);
    } else if (errno != EINTR) {
      end_ = End::kReset;
      endError_ = errno;
    }
  }
}

bool NetworkTestClient::pumpUntil(const std::function<bool()>& done,
                                  std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // The condition is checked before the deadline, so a zero timeout still succeeds when it already
  // holds.
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    if (end_ != End::kOpen) {
      // Nothing more comes from the connection, but what is waited for may be another
      // thread's (a scripted server marks itself finished after it has reset the connection).
      std::this_thread::sleep_for(
          std::min(deadline - Clock::now(),
                   Clock::duration(std::chrono::milliseconds(kLookAgainMilliseconds))));
      continue;
    }
    pollfd readable{socket_.get(), POLLIN, 0};
    if (::poll(&readable, 1, std::min(millisecondsUntil(deadline), kLookAgainMilliseconds)) > 0) {
      readOnce();
    }
  }
  return true;
}

void NetworkTestClient::readOnce() {
  std::uint8_t segment[4096];
  const ssize_t n = ::recv(socket_.get(), segment, sizeof segment, 0);
  if (n == 0) {
    end_ = End::kClosed;
    return;
  }
  if (n < 0) {
    // These two errors only mean that nothing was read this time, so the connection stays open.
    if (errno != EAGAIN && errno != EINTR) {
      end_ = End::kReset;
      endError_ = errno;
    }
    return;
  }
  ++reads_;
  wire_.insert(wire_.end(), segment, segment + n);
  if (!session_) {
    data_.insert(data_.end(), segment, segment + n);
    return;
  }
  // A segment may hold Telnet commands, so data_ can grow by fewer bytes than wire_.
  session_->receive({segment, static_cast<std::size_t>(n)}, data_);
  flush();  // the answers go out as soon as they are due
}

Octets NetworkTestClient::receive(std::size_t count, std::chrono::milliseconds timeout) {
  // A timeout is not an error: with 3 bytes in hand and a count of 5, those 3 are returned; with
  // 8, the first 5 are, and 3 stay for the next call.
  pumpUntil([&] { return data_.size() >= count; }, timeout);
  const auto taken = data_.begin() + static_cast<std::ptrdiff_t>(std::min(count, data_.size()));
  Octets bytes(data_.begin(), taken);
  data_.erase(data_.begin(), taken);
  return bytes;
}

// Needs a session: flush() calls this only after its own null check.
void NetworkTestClient::takeEvents() {
  for (TelnetEvent& event : session_->takeEvents()) events_.push_back(std::move(event));
}

}  // namespace paxlnk::testing
