/*
 * Builds a raw pseudo-terminal pair, publishes its slave side under a symlink and reports when
 * that side is opened. Both create and plugIn go through makePair, which sets the mode and the
 * inotify watch before placeLink makes the name visible. openSeen reads the watch without waiting;
 * computerOpened asks it once, while awaitComputer repeats it with a sleep between. unplug removes
 * the link and resets both descriptors, and plugIn then makes a new pair under the same linkPath_.
 */
#include "sim/paxterm/pty_endpoint.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "serial/line_settings.h"

namespace paxlnk {
namespace {

std::string reason(const std::string& what) {
  // Reads errno, so it has to run before any cleanup call that could overwrite it.
  return what + ": " + std::strerror(errno);
}

bool pointsAt(const std::string& linkPath, const std::string& target) {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink(linkPath.c_str(), buffer, sizeof buffer);
  return n >= 0 && std::string(buffer, static_cast<std::size_t>(n)) == target;
}

// Points linkPath at target in one step: a symlink made beside it is renamed over it, so a
// computer that opens the link sees either no link or this one.
bool placeLink(const std::string& linkPath, const std::string& target, std::string& error) {
  struct stat existing {};
  // lstat looks at the link itself; stat would follow an old symlink to its device and refuse it.
  // A path that does not exist passes.
  if (::lstat(linkPath.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
    error = linkPath + ": exists and is not a symlink; refusing to replace it";
    return false;
  }
  // With process 4242, /tmp/com1 gets /tmp/com1.paxterm-4242. A leftover of that name goes first,
  // because symlink fails on an existing path.
  std::string temporary = linkPath + ".paxterm-" + std::to_string(::getpid());
  ::unlink(temporary.c_str());
  if (::symlink(target.c_str(), temporary.c_str()) != 0) {
    error = reason(linkPath);
    return false;
  }
  if (::rename(temporary.c_str(), linkPath.c_str()) != 0) {
    error = reason(linkPath);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

// A new raw pair, watched for the computer's open, with `linkPath` pointing at its slave side.
bool makePair(const std::string& linkPath, UniqueFd& master, UniqueFd& watch,
              std::string& slavePath, std::string& error) {
  master = UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (master.get() < 0 || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
    error = reason("pseudo-terminal");
    return false;
  }
  char name[PATH_MAX];
  if (::ptsname_r(master.get(), name, sizeof name) != 0) {
    error = reason("pseudo-terminal");
    return false;
  }
  slavePath = name;

  // On a pseudo-terminal's master, the terminal attributes are those of the slave side.
  termios mode{};
  if (::tcgetattr(master.get(), &mode) != 0) {
    error = reason(slavePath);
    return false;
  }
  ::cfmakeraw(&mode);
  // cfmakeraw leaves these two alone: CLOCAL ignores modem control lines, CREAD enables receiving.
  mode.c_cflag |= CLOCAL | CREAD;
  if (::tcsetattr(master.get(), TCSANOW, &mode) != 0) {
    error = reason(slavePath);
    return false;
  }

  // Watch before the link exists, so that no open by the computer can be missed.
  watch = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (watch.get() < 0 || ::inotify_add_watch(watch.get(), slavePath.c_str(), IN_OPEN) < 0) {
    error = reason(slavePath + " (watching for the computer's open)");
    return false;
  }
  return placeLink(linkPath, slavePath, error);
}

}  // namespace

std::unique_ptr<PtyEndpoint> PtyEndpoint::create(const std::string& linkPath, std::string& error) {
  UniqueFd master;
  UniqueFd watch;
  std::string slavePath;
  if (!makePair(linkPath, master, watch, slavePath, error)) return nullptr;
  return std::unique_ptr<PtyEndpoint>(
      new PtyEndpoint(std::move(master), std::move(watch), slavePath, linkPath));
}

long PtyEndpoint::speedInSettings() const {
  termios mode{};
  if (::tcgetattr(master_.get(), &mode) != 0) return 0;
  return bitsPerSecond(::cfgetospeed(&mode));
}

PtyEndpoint::~PtyEndpoint() {
  unplug();
}

void PtyEndpoint::unplug() {
  if (!master_.valid()) return;
  // The link may have been pointed elsewhere since; then it is not ours to remove.
  if (pointsAt(linkPath_, slavePath_)) ::unlink(linkPath_.c_str());
  watch_.reset();
  master_.reset();
}

bool PtyEndpoint::plugIn(std::string& error) {
  UniqueFd master;
  UniqueFd watch;
  std::string slavePath;
  // Works on locals, so a failure leaves the members as they were.
  if (!makePair(linkPath_, master, watch, slavePath, error)) return false;
  master_ = std::move(master);
  watch_ = std::move(watch);
  slavePath_ = slavePath;
  return true;
}

bool PtyEndpoint::openSeen(std::string& error) {
  for (;;) {
    alignas(inotify_event) char events[4096];
    const ssize_t n = ::read(watch_.get(), events, sizeof events);
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN only means that no event is queued, so error stays untouched.
    if (n <= 0) {
      if (n < 0 && errno != EAGAIN)
        error = reason(slavePath_ + " (watching for the computer's open)");
      return false;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->mask & IN_OPEN) return true;
      // Records vary in length: with len 0 each takes 16 bytes, so at goes 0, 16, 32.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

bool PtyEndpoint::computerOpened() {
  if (!watch_.valid()) return false;
  std::string error;
  // The reason is dropped: a failed watch looks like no open yet.
  return openSeen(error);
}

bool PtyEndpoint::awaitComputer(WaitMask mask, std::string& error) {
  for (;;) {
    if (openSeen(error)) return true;
    // error must be empty on entry, since its text alone tells a failed watch from no open yet.
    if (!error.empty()) return false;
    pollfd ready{watch_.get(), POLLIN, 0};
    if (waitForEvents(&ready, 1, std::nullopt, mask) < 0) {
      error = reason(slavePath_ + " (watching for the computer's open)");
      return false;
    }
  }
}

}  // namespace paxlnk
