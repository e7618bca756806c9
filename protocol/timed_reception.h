#pragma once

#include "protocol/link.h"
#include "protocol/packets.h"

namespace paxlnk {

// Read outcomes of BUFF2STRIN.
inline constexpr int kStopByteSeen = 1;
inline constexpr int kLengthReached = 2;
inline constexpr int kEotFirst = 3;
inline constexpr int kTimedOut = -1;
inline constexpr int kLineLost = -2;  // the port reported its line gone (see lineLost)
inline constexpr int kStalled = -3;   // the read had begun, then the line went quiet
inline constexpr int kCancelled = -27;
inline constexpr int kNoStopByte = -1;

// Collects bytes from the port's receive queue into `buffer` (emptied first) until
// `maxLength` bytes, the stop byte, or EOT as the first byte, under a countdown of `seconds`
// on timer slot 1; Esc as the last key cancels, and a line the port reports gone ends it at
// once. Bytes not taken stay queued.
//
// With `stallTicks` above 0, a read that has taken a byte and then gets nothing more for that
// many whole ticks ends with kStalled: a packet whose byte was lost on the way stops arriving,
// and waiting out the countdown would only cost the time (the computer passes the line's
// quiet, protocol/line_quiet.h; a terminal's reads wait their whole ten seconds).
int BUFF2STRIN(Link& link, int port, Bytes& buffer, int maxLength, int stopByte, int seconds,
               long stallTicks = 0);

// Whether the other side sent anything at all to a read that did not get what it waited for.
inline bool anythingCame(int outcome, const Bytes& read) {
  return outcome != kTimedOut || !read.empty();
}

}  // namespace paxlnk
