#pragma once

#include "protocol/link.h"

namespace paxlnk {

// Lets the line go quiet: what is still arriving (a packet longer than expected, the tail of a
// lost one, line noise, an answer to an earlier send) is discarded until the line has been
// quiet for quietTicks() whole ticks counted from the last byte (protocol/line_quiet.h). Before
// the receive side answers a bad packet with NAK, so that the next read starts at the
// terminal's next packet and not in the middle of this one; before the computer sends a packet
// again after a reply wait ran out. Bounded by kPurgeLongestTicks in all (protocol/timing.h),
// so a babbling line cannot hold it; not done once Esc is the last key, since the operator has
// abandoned the transfer. Uses timer slot 2 and idles between polls.
void discardUntilQuiet(Link& link, int port);

}  // namespace paxlnk
