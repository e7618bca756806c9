/*
 * Switches a terminal to unbuffered, unechoed keys and back. apply() saves the settings that
 * restore() later writes, and active_ tells whether there is anything to put back.
 */
#include "ui/terminal_mode.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace paxlnk {
namespace {

int setAttributes(int fd, const termios& settings) {
  int result;
  do {
    result = ::tcsetattr(fd, TCSANOW, &settings);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

TerminalMode::TerminalMode(int fd, bool applyNow) : fd_(fd), terminal_(::isatty(fd) == 1) {
  if (applyNow) apply();
}

void TerminalMode::apply() {
  if (!terminal_) return;
  if (!active_ && ::tcgetattr(fd_, &original_) != 0) {
    // The first failure is kept; later ones do not replace it.
    if (failure_.empty()) failure_ = std::strerror(errno);
    return;
  }
  termios keys = original_;
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  // A read returns at once with what has been typed, possibly nothing.
  keys.c_cc[VMIN] = 0;
  keys.c_cc[VTIME] = 0;
  if (setAttributes(fd_, keys) != 0) {
    if (failure_.empty()) failure_ = std::strerror(errno);
    return;
  }
  active_ = true;
}

void TerminalMode::restore() {
  if (!active_) return;
  // Cleared before the attempt, so the destructor does not try again after a restore that failed.
  active_ = false;
  if (setAttributes(fd_, original_) != 0 && failure_.empty()) failure_ = std::strerror(errno);
}

}  // namespace paxlnk
