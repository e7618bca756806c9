#pragma once

#include "protocol/link.h"

namespace paxlnk {

// Before the receive side answers a bad packet with NAK: what is still arriving of it (a
// packet longer than expected, the tail of a lost one, line noise) is discarded until the line
// has been quiet for kPurgeQuietTicks whole ticks counted from the last byte, so that the next
// read starts at the terminal's next packet and not in the middle of this one. Bounded by
// kPurgeLongestTicks in all, so a babbling line cannot hold it (both in protocol/timing.h); not
// done once Esc is the last key, since the operator has abandoned the transfer. Uses timer
// slot 2 and idles between polls.
void discardUntilQuiet(Link& link, int port);

}  // namespace paxlnk
