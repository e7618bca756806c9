#include "station/tty_attachment.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/monotonic_time.h"
#include "base/pc_ticks.h"
#include "base/stop_request.h"
#include "protocol/link.h"
#include "serial/line_rules.h"
#include "serial/network/connect_failure_text.h"
#include "serial/network/network_address.h"
#include "station/station_timing.h"

namespace paxlnk {
namespace {

// A name appearing (made, or renamed into place as a link is), going, or its permissions
// changed; the folder itself going.
constexpr std::uint32_t kWatched =
    IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The device is not there: its path names nothing (or a link to nothing). A network port has
// no name on this machine to look at: one that does not open (no server there yet, or a
// server that cannot reach its cradle) is away as an unplugged cradle is, and is looked for
// again.
bool missing(const std::string& port) {
  if (isNetworkPortWord(port)) return true;
  struct stat status {};
  return ::stat(port.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

TtyAttachment::TtyAttachment(SerialServices& serial, int port, long speed, std::string devicePath)
    : serial_(serial),
      port_(port),
      speed_(speed),
      path_(std::move(devicePath)),
      folder_(folderOf(path_)) {}

PortAttachment::Attempt TtyAttachment::open() {
  if (serial_.SWOPENCOM(port_, kPortQueueSize, kPortQueueSize) == SWCSUCCESSFUL) {
    // The station's words take only speeds the platform offers; a driver that refuses one
    // leaves the speed in force, which the port then runs at.
    serial_.SWSETUART(port_, speed_, 0, 8, 1);
    if (std::string ended = endedAtOnce(); !ended.empty()) {
      serial_.SWCLOSECOM(port_, 0);
      return {Opened::Missing, std::move(ended)};
    }
    // A server is there when it has answered, not when the kernel took the connection for
    // it (as it does for one that is hung).
    if (!serial_.farEndHeard(port_)) {
      serial_.SWCLOSECOM(port_, 0);
      return {Opened::Missing,
              path_ +
                  ": the server took the connection but has not answered; is it hung, or "
                  "not an RFC 2217 server?"};
    }
    return {Opened::Yes, {}};
  }
  const std::string why = serial_.openFailure(port_);
  return {missing(path_) ? Opened::Missing : Opened::Refused, why};
}

std::string TtyAttachment::endedAtOnce() {
  const std::optional<LineTiming> timing = serial_.lineTiming(port_);
  const std::chrono::nanoseconds settle =
      timing ? settleAfterOpen(*timing) : std::chrono::nanoseconds(0);
  if (settle.count() == 0) return {};
  // A plain sleep: nothing is read meanwhile, so the server's words cannot end it early and
  // keep it waking. The flush then reads what came, the connection's end with it, and the
  // count's read of an empty line reports that end.
  serial_.SWWAIT(static_cast<int>(ticksCovering(settle.count(), kNanosecondsPerSecond)));
  serial_.SWFLUSHRX(port_);
  (void)serial_.SWGRXCOUNT(port_);
  std::string failure = serial_.lineFailure(port_);
  if (failure.empty()) return {};
  if (serial_.lineEndedAtOnce(port_)) return failure;  // told so already, the words quoted
  // The line names its address first ("rfc2217://cradles:3001: closed by the far end").
  const std::string named = path_ + ": ";
  if (failure.rfind(named, 0) == 0) failure.erase(0, named.size());
  return explainEndedAtOnce(path_, failure, {});
}

void TtyAttachment::watch() {
  // Made at the first wait: a port whose device never goes holds no inotify instance (of
  // which a user has 128 by default).
  if (!inotify_.valid()) inotify_ = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify_.valid()) return;
  if (folderWatch_ < 0)
    folderWatch_ = ::inotify_add_watch(inotify_.get(), folder_.c_str(), kWatched);
  if (devWatch_ < 0 && folder_ != "/dev") {
    devWatch_ = ::inotify_add_watch(inotify_.get(), "/dev", kWatched);
  }
}

void TtyAttachment::awaitChange(std::chrono::milliseconds limit) {
  watch();
  pollfd changes{inotify_.get(), POLLIN, 0};
  // Without inotify (no descriptor left) this is the slow look alone: poll() on no
  // descriptor sleeps, and a signal still ends it.
  (void)::poll(&changes, inotify_.valid() ? 1 : 0, static_cast<int>(limit.count()));
  throwIfStopRequested();
  if ((changes.revents & POLLIN) == 0) return;
  alignas(inotify_event) char events[4096];
  for (;;) {
    const ssize_t n = ::read(inotify_.get(), events, sizeof events);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      // A folder that went (its watch with it) is watched again once it is back.
      if ((event->mask & IN_IGNORED) != 0) {
        if (event->wd == folderWatch_) folderWatch_ = -1;
        if (event->wd == devWatch_) devWatch_ = -1;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

}  // namespace paxlnk
