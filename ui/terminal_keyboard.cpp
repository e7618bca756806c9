#include "ui/terminal_keyboard.h"

#include <poll.h>

#include <cerrno>

namespace paxlnk {
namespace {

constexpr std::size_t kReadSize = 64;
constexpr char kEsc = '\x1b';

bool isParameterOrIntermediate(char byte) {
  return byte >= 0x20 && byte <= 0x3F;
}
bool isFinal(char byte) {
  return byte >= 0x40 && byte <= 0x7E;
}

}  // namespace

TerminalKeyboard::TerminalKeyboard(int fd, TickSource ticks, TickSource readTicks, bool on)
    : fd_(fd),
      terminal_(::isatty(fd) == 1),
      on_(on || !terminal_),
      mode_(fd, on),
      ticks_(std::move(ticks)),
      readTicks_(readTicks ? std::move(readTicks) : ticks_) {}

// Input that is not a terminal (a pipe of keys) stays on: reading it stops no one.
void TerminalKeyboard::suspend() {
  if (!terminal_) return;
  on_ = false;
  pending_.clear();
  mode_.restore();
}

void TerminalKeyboard::release() {
  if (!terminal_) return;
  on_ = false;
  pending_.clear();
  mode_.release();
}

void TerminalKeyboard::resume() {
  mode_.apply();
  on_ = true;
}

bool TerminalKeyboard::readDue(long tick) const {
  return on_ && !ended_ && pending_.empty() && lastReadTick_ != tick;
}

int TerminalKeyboard::pollFd() const {
  const long tick = ticks_();
  if (!on_ || ended_ || !pending_.empty() || lastOfferTick_ == tick) return -1;
  lastOfferTick_ = tick;
  return fd_;
}

int TerminalKeyboard::nextPendingKey() {
  if (pending_.empty()) {
    const long tick = readTicks_();
    if (readDue(tick)) readAhead(tick);
  }
  if (pending_.empty()) return 0;
  const int key = pending_.front();
  pending_.pop_front();
  return key;
}

// One look at the descriptor without waiting: poll() first, since a pipe's read() would block.
void TerminalKeyboard::readAhead(long tick) {
  lastReadTick_ = tick;
  pollfd input{fd_, POLLIN, 0};
  const int ready = ::poll(&input, 1, 0);
  if (ready < 0) {
    if (errno != EINTR && errno != EAGAIN) ended_ = true;
    return;
  }
  if (ready == 0) return;
  if ((input.revents & POLLNVAL) != 0) {
    ended_ = true;  // stdin was closed
    return;
  }
  char bytes[kReadSize];
  const ssize_t count = ::read(fd_, bytes, sizeof bytes);
  if (count > 0) {
    takeKeys({bytes, static_cast<std::size_t>(count)});
  } else if (count == 0) {
    // The end of a pipe or file. A terminal in key mode reads 0 when nothing was typed; it
    // has ended only when it hung up.
    if (!terminal_ || (input.revents & POLLHUP) != 0) ended_ = true;
  } else if (errno != EINTR && errno != EAGAIN) {
    ended_ = true;  // EBADF, EIO (a terminal that went away), ...
  }
}

void TerminalKeyboard::takeKeys(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char byte = bytes[i];
    const bool sequence = terminal_ && byte == kEsc && i + 1 < bytes.size() &&
                          (bytes[i + 1] == '[' || bytes[i + 1] == 'O');
    if (!sequence) {
      if (byte != 0) pending_.push_back(static_cast<unsigned char>(byte));
      continue;
    }
    const bool csi = bytes[i + 1] == '[';
    std::size_t next = i + 2;
    if (csi) {
      while (next < bytes.size() && isParameterOrIntermediate(bytes[next])) ++next;
    }
    int finalByte = 0;
    if (next < bytes.size() && isFinal(bytes[next])) {
      finalByte = static_cast<unsigned char>(bytes[next]);
      ++next;
    }
    pending_.push_back(kSequenceKeys + (csi ? 0 : 128) + finalByte);
    i = next - 1;
  }
}

}  // namespace paxlnk
