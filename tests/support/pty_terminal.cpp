/*
 * Acts as the payment terminal on the master side while the program under test uses the slave as
 * its port. The handshake builds up in order: announce() calls awaitNak(), which waits for raw
 * mode before it reads the NAK, and only then is the sizing packet sent. The line's mode is read
 * through the master, so the slave need not be opened here.
 */
#include "support/pty_terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "protocol/packets.h"
#include "tests/support/line_bytes.h"

namespace paxlnk::testing {
namespace {

constexpr int kAnswerWaitMs = 5000;

}  // namespace

bool PtyTerminal::waitForRawMode(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    termios mode{};
    // Both flags must be clear, since either one still set means that the line is not yet raw. A
    // failed tcgetattr() counts as "not yet" and is tried again after 10 ms.
    if (::tcgetattr(pty_.master(), &mode) == 0 && !(mode.c_lflag & ICANON) &&
        !(mode.c_lflag & ECHO)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool PtyTerminal::lineIsCanonical() const {
  termios mode{};
  return ::tcgetattr(pty_.master(), &mode) == 0 && (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO);
}

void PtyTerminal::send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(pty_.master(), bytes.data() + done, bytes.size() - done);
    // An interrupted write or a full buffer is tried again at once; another error ends the send.
    if (n < 0 && errno != EINTR && errno != EAGAIN) throw std::runtime_error("write to pty");
    if (n > 0) done += static_cast<std::size_t>(n);
  }
}

std::string PtyTerminal::receive(std::size_t count, int timeoutMs) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (out.size() < count) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{pty_.master(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    // With no slave open, poll() reports a hang-up at once instead of waiting, so without this
    // sleep the loop would spin until the deadline.
    if (!(p.revents & POLLIN)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // slave not open yet
      continue;
    }
    char buffer[4096];
    ssize_t n = ::read(pty_.master(), buffer, std::min(sizeof buffer, count - out.size()));
    if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

::testing::AssertionResult PtyTerminal::awaitNak() {
  if (!waitForRawMode(kAnswerWaitMs))
    return ::testing::AssertionFailure() << "the port never opened";
  // A timeout gives an empty string, which differs from kNak just as a wrong byte does, so both
  // end in this failure.
  if (receive(1, kAnswerWaitMs) != kNak) return ::testing::AssertionFailure() << "no handshake NAK";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult PtyTerminal::announce(long recordLength, long recordCount,
                                                 std::string_view name) {
  if (::testing::AssertionResult nak = awaitNak(); !nak) return nak;
  send(sizingPacket(recordLength, recordCount, name));
  if (receive(1, kAnswerWaitMs) != kAck) {
    return ::testing::AssertionFailure() << "the sizing packet was not acknowledged";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace paxlnk::testing
