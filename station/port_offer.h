#pragma once

#include "protocol/link.h"

namespace paxlnk {

// How an offer ended.
enum class OfferEnd {
  SizingBegins,  // an SOH came: the terminal sends; the rest of its sizing packet follows
  Call,          // a terminal set to receive called (station/call_watch.h): its NAK is the
                 // handshake of a transmit
  LineLost,      // the port reported its line gone
};

// Offers the port to a terminal until one answers. It begins as RECEIVE's handshake does (the
// receive queue emptied, a second's pause so that a terminal started at the same moment is
// ready; what the station still sends, the last answer of a transfer, leaves first),
// then sends NAK and reads up to a hundred bytes for ten seconds for the sizing packet's SOH,
// again and again for as long as it takes rather than RECEIVE's ten attempts; meanwhile it
// tells a terminal's call by the CallWatch rule, its quiet the line's (quietTicks). Between
// bytes it waits on the port (idleUntil): on a quiet line a wake-up a second, and a NAK every
// ten seconds. The SOH of SizingBegins has been taken, as R_HANDSHAK takes it. A stop request
// ends it (StopRequested), also on a line whose waits do not look for one.
OfferEnd offerPort(Link& link, int port);

// After an arrival: answers each EOT the terminal sends again (its termination, when the ACK
// did not reach it) with ACK, once it is clear that the EOT ends a transfer (isEndOfTransfer),
// until the line has carried no EOT for kLingerNanoseconds; everything else is dropped. False
// when the line was lost meanwhile.
bool lingerAfterArrival(Link& link, int port);

}  // namespace paxlnk
