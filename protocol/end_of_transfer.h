#pragma once

#include "protocol/link.h"

namespace paxlnk {

// After a data-stage read that began with EOT: true when that EOT ends the transfer, false
// when it was line noise (a byte 0x04 inserted after a packet, or a packet whose SOH was
// corrupted into 0x04), which the stage then refuses like any bad packet.
//
// The terminal ends with four EOTs and then waits for the answer, so an end is an EOT that is
// followed by nothing but more EOTs or silence for endOfTransferTicks (serial/line_rules.h);
// anything else in that time is the rest of a packet. The
// bytes looked at are taken from the receive queue. Uses timer slot 1 and idles between polls.
bool isEndOfTransfer(Link& link, int port);

}  // namespace paxlnk
