/*
 * Decides whether a lost line ends a transfer or is waited for. transferBegins arms the hold,
 * lineLost closes the port and blocks in reopenInTime until the device opens or the time is up,
 * and transferEnds disarms it and hands over the result.
 */
#include "station/line_return.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "station/station_timing.h"

namespace paxlnk {

void LineReturn::transferBegins() {
  holding_ = true;
  givenUp_ = false;
}

bool LineReturn::transferEnds() {
  holding_ = false;
  return std::exchange(givenUp_, false);
}

bool LineReturn::lineLost(int port) {
  // Once given up, the answer stays the same until the transfer ends, without a second hold.
  if (givenUp_) return true;
  const std::string why = serial_.lineFailure(port);
  if (why.empty()) return false;
  if (!holding_) return true;
  if (told_.gone) told_.gone(why);
  serial_.SWCLOSECOM(port, 0);
  if (!reopenInTime()) {
    givenUp_ = true;
    return true;
  }
  if (told_.back) told_.back();
  return false;
}

bool LineReturn::reopenInTime() {
  const std::int64_t deadline = serial_.nanosecondsNow() + kHoldNanoseconds;
  for (;;) {
    const PortAttachment::Attempt attempt = attachment_.open();
    if (attempt.opened == PortAttachment::Opened::Yes) return true;
    const std::int64_t left = deadline - serial_.nanosecondsNow();
    if (left <= 0) return false;
    // A device that is there and refuses is most likely one whose permissions udev is still
    // setting: looked at again shortly.
    const std::chrono::milliseconds look =
        attempt.opened == PortAttachment::Opened::Refused ? kRetryShortly : kSlowLook;
    // The division rounds down: with 400'000 ns left it gives 0, and the added 1 keeps the wait
    // from being empty.
    const std::chrono::milliseconds remaining(left / 1'000'000 + 1);
    attachment_.awaitChange(std::min(look, remaining));
  }
}

}  // namespace paxlnk
