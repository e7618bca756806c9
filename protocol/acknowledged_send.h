#pragma once

#include <string_view>

#include "protocol/link.h"
#include "protocol/transfer_outcome.h"

namespace paxlnk {

// Queues the whole string once the transmit queue has room for all of it.
void SEND2BUFFE(Link& link, int port, std::string_view bytes);

// Sends the packet until the terminal answers ACK: at most kAttempts attempts, each waiting
// kReplyWaitTicks for the answer (protocol/timing.h); NAK or silence fails an attempt; Esc, and a
// line the port reports gone, end the send. True only on ACK. Each failed attempt is noted in
// `outcome`; an ACK starts its attempts from nothing again.
bool SEND4ACK(Link& link, int port, std::string_view packet, TransferOutcome& outcome);

}  // namespace paxlnk
