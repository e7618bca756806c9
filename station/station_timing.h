#pragma once

#include <chrono>
#include <cstdint>

#include "protocol/timing.h"

namespace paxlnk {

// How long a station's ports wait for what, each named once with why it is so. The
// protocol's own tries and reads are in protocol/timing.h, what depends on the kind of line in
// serial/line_rules.h.

// How soon after the station's probe a terminal set to receive must call again for its call to
// count (station/call_watch.h): a little more than the ten-second read of a terminal that
// calls once a read (paxterm calls every two seconds).
inline constexpr std::int64_t kCallConfirmNanoseconds = (kReadSeconds + 1) * 1'000'000'000LL;

// After an arrival the port answers an EOT sent again with ACK for this long after the last
// one (the terminal did not get the ACK of its termination and sends it again after its
// ten-second wait), so that the terminal does not report a failure for a file that was kept.
inline constexpr std::int64_t kLingerNanoseconds = (kReadSeconds + 2) * 1'000'000'000LL;

// A transfer whose line went away is held this long for the device to come back: as long as
// the terminal goes on resending (ten attempts of ten seconds). After that it has given up.
inline constexpr std::int64_t kHoldNanoseconds = kAttempts * kReadSeconds * 1'000'000'000LL;

// While a port's device is missing it is looked for when the device folders change, and at
// the latest this often (a name in a folder that does not exist yet, a network address).
inline constexpr std::chrono::milliseconds kSlowLook{2000};
// A device that is there but refuses the open just after it appeared (udev has not set its
// permissions yet) is tried again this often, for kSettleAfterAppearing, before its refusal
// counts and it is looked at slowly.
inline constexpr std::chrono::milliseconds kRetryShortly{250};
inline constexpr std::chrono::milliseconds kSettleAfterAppearing{3000};

// Calls of one terminal come less than this far apart; a call after a longer silence is
// another caller's (a call with nothing to send is logged once per caller).
inline constexpr std::int64_t kSameCallerNanoseconds = 2 * kCallConfirmNanoseconds;

// How often a transfer's progress reaches the dashboard's model, and the dashboard is drawn:
// a few times a second.
inline constexpr std::chrono::milliseconds kViewRefresh{250};
// How long a port's row goes on showing "done" and the file's name before it shows the port
// waiting or gone (the terminal taken from its cradle): long enough to be read from across
// the room.
inline constexpr std::chrono::seconds kDoneShownFor{20};

}  // namespace paxlnk
