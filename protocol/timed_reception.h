#pragma once

#include <cstdint>
#include <optional>

#include "protocol/link.h"
#include "protocol/packets.h"

namespace paxlnk {

// How a read of BUFF2STRIN ended.
enum class ReadOutcome {
  StopByteSeen,
  LengthReached,
  EotFirst,
  TimedOut,
  LineLost,   // the port reported its line gone (see lineLost)
  Stalled,    // the read had begun, then the line went quiet
  Cancelled,  // Esc
};

// The byte that ends a read before its length (the handshakes' SOH or NAK); none for a
// packet of known length.
using StopByte = std::optional<std::uint8_t>;
inline constexpr StopByte kNoStopByte = std::nullopt;

// Collects bytes from the port's receive queue into `buffer` (emptied first) until
// `maxLength` bytes, the stop byte, or EOT as the first byte, under a countdown of `seconds`
// on timer slot 1; Esc as the last key cancels, and a line the port reports gone ends it at
// once. Bytes not taken stay queued.
//
// With `stallTicks` above 0, a read that has taken a byte and then gets nothing more for that
// many whole ticks ends with ReadOutcome::Stalled: a packet whose byte was lost on the way stops
// arriving, and waiting out the countdown would only cost the time (the computer passes the line's
// quiet, serial/line_rules.h; a terminal's reads wait their whole ten seconds). With
// `begun`, the read takes up a packet whose first bytes an earlier read took (the sizing
// packet's SOH, which the handshake took): it may stall before its own first byte, the quiet
// counted from its start.
ReadOutcome BUFF2STRIN(Link& link, int port, Bytes& buffer, int maxLength, StopByte stopByte,
                       int seconds, long stallTicks = 0, bool begun = false);

// Whether the other side sent anything at all to a read that did not get what it waited for.
inline bool anythingCame(ReadOutcome outcome, const Bytes& read) {
  return outcome != ReadOutcome::TimedOut || !read.empty();
}

}  // namespace paxlnk
