/*
 * Gives a test the terminal's end of a pseudo-terminal line, and a scoped change of an environment
 * variable. The constructor prepares both sides: first the master's settings, then the slave's,
 * through a descriptor that it closes again. After that send() and receive() work on the
 * non-blocking master and use poll() to wait when it is full or empty.
 */
#include "support/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>

#include <cerrno>
#include <numeric>
#include <stdexcept>

#include "base/unique_fd.h"

namespace paxlnk::testing {

PtyPair::PtyPair() {
  termios raw{};
  ::tcgetattr(master(), &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(master(), TCSANOW, &raw);

  // The slave starts as a login terminal leaves a line: translating, echoing, with XON/XOFF
  // and signal characters, so that a port not put in raw mode shows. The settings stay with
  // the pseudo-terminal while the master is open.
  UniqueFd slave(::open(slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  termios cooked{};
  if (!slave.valid() || ::tcgetattr(slave.get(), &cooked) != 0) {
    throw std::runtime_error("cannot open the pty slave");
  }
  cooked.c_iflag |= ICRNL | IXON | ISTRIP;
  cooked.c_oflag |= OPOST | ONLCR;
  cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  ::tcsetattr(slave.get(), TCSANOW, &cooked);
}

void PtyPair::send(const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(master(), bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (errno == EAGAIN) {
      // The master's buffer is full until the slave's reader takes something, so this waits up to
      // 100 ms for room and then tries again.
      pollfd writable{master(), POLLOUT, 0};
      ::poll(&writable, 1, 100);
    } else {
      throw std::runtime_error("write to the pty master failed");
    }
  }
}

Bytes PtyPair::receive(std::size_t count, std::chrono::milliseconds timeout) {
  Bytes got;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (got.size() < count) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) break;
    pollfd readable{master(), POLLIN, 0};
    // The cast above cuts fractions off, so 0.4 ms left counts as 0; the added 1 makes poll()
    // sleep rather than spin.
    if (::poll(&readable, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
    std::uint8_t chunk[4096];
    // Asks for no more than is still wanted: with a count of 10 and 4 in hand it reads at most 6,
    // and the rest stays in the line for the next call.
    ssize_t n = ::read(master(), chunk,
                       sizeof chunk < count - got.size() ? sizeof chunk : count - got.size());
    if (n > 0) got.insert(got.end(), chunk, chunk + n);
  }
  return got;
}

bool PtyPair::hasInput() const {
  pollfd readable{master(), POLLIN, 0};
  return ::poll(&readable, 1, 0) > 0 && (readable.revents & POLLIN) != 0;
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
  // Copied before setenv() can replace the string that getenv() points to. An unset variable
  // leaves previous_ empty, so the destructor can tell it from one set to an empty value.
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (previous_) {
    ::setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

Bytes allByteValues() {
  Bytes bytes(256);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
  return bytes;
}

}  // namespace paxlnk::testing
