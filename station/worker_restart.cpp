#include "station/worker_restart.h"

#include <exception>

#include "base/monotonic_time.h"
#include "base/stop_request.h"

namespace paxlnk {
namespace {

// The pause, in pieces short enough that a stop whose signal landed just before a piece began
// is still seen within a second.
constexpr std::int64_t kPausePiece = 250'000'000;

// False when a stop came during the pause.
bool pauseUnlessStopped(std::chrono::milliseconds pause) {
  const timespec end = addNanoseconds(
      monotonicNow(), std::chrono::duration_cast<std::chrono::nanoseconds>(pause).count());
  for (;;) {
    if (stopSignal() != 0) return false;
    const std::int64_t left = nanosecondsBetween(monotonicNow(), end);
    if (left <= 0) return true;
    sleepUntil(addNanoseconds(monotonicNow(), std::min(left, kPausePiece)));
  }
}

}  // namespace

void serveUntilStopped(const std::function<void()>& work,
                       const std::function<void(const std::string&)>& failed,
                       std::chrono::milliseconds pause) {
  for (;;) {
    std::string why;
    try {
      work();
      why = "its work ended";
    } catch (const StopRequested&) {
      return;
    } catch (const std::exception& error) {
      why = error.what();
    } catch (...) {
      why = "an unknown fault";
    }
    if (stopSignal() != 0) return;
    failed(why);
    if (!pauseUnlessStopped(pause)) return;
  }
}

}  // namespace paxlnk
