#pragma once

#include "protocol/link.h"

namespace paxlnk {

// How long a purge holds on beyond the line's quiet, when the terminal is known to be in a read
// that holds part of a packet and will end by its own timer.
struct PurgeHold {
  // The purge lasts this long, quiet or not, and the quiet counts from its end: long enough
  // for a read of the terminal's that waits for bytes that will not come to run out.
  long atLeastTicks = 0;
  // Then, until a byte has come (the terminal's answer to that read, discarded), or this long
  // has passed: a terminal whose timer runs later than the computer's by more than the quiet.
  long answerAwaitedTicks = 0;
};

// Lets the line go quiet: what is still arriving (a packet longer than expected, the tail of a
// lost one, line noise, an answer to an earlier send) is discarded until the line has been
// quiet for quietTicks() whole ticks counted from the last byte (serial/line_rules.h). Before
// the receive side answers a bad packet with NAK, so that the next read starts at the
// terminal's next packet and not in the middle of this one; before the computer sends a packet
// again after a reply wait ran out. Bounded by kPurgeLongestTicks in all (protocol/timing.h),
// so a babbling line cannot hold it; not done once Esc is the last key, since the operator has
// abandoned the transfer. Uses timer slot 2 and idles between polls.
void discardUntilQuiet(Link& link, int port, PurgeHold hold = {});

}  // namespace paxlnk
