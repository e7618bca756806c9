#pragma once

#include <string_view>

#include "protocol/link.h"
#include "protocol/transfer_outcome.h"

namespace paxlnk {

// Queues the whole string once the transmit queue has room for all of it.
void SEND2BUFFE(Link& link, int port, std::string_view bytes);

// How an acknowledged send ties the answers it takes to the packet it sent. Answers carry no
// packet number, so the computer keeps every rule: after a reply wait ran out it sends again
// only once the line has been quiet; what came before a packet was sent, and on a line whose
// pace is real an answer that came sooner than the packet can have arrived, answer earlier
// sends and are dropped; an ACK right behind a NAK, to no packet, ends the send (the terminal
// is out of step). paxterm's sessions stand for terminals that cannot be changed: they send
// again at once and take the first answer that comes.
enum class AnswerMatching { TiedToPackets, FirstThatComes };

// Sends the packet until the terminal answers ACK: at most kAttempts attempts, each waiting
// kReplyWaitTicks for the answer (protocol/timing.h); NAK or silence fails an attempt; Esc, and a
// line the port reports gone, end the send. True only on ACK. Each failed attempt is noted in
// `outcome`; an ACK starts its attempts from nothing again.
bool SEND4ACK(Link& link, int port, std::string_view packet, TransferOutcome& outcome,
              AnswerMatching matching = AnswerMatching::TiedToPackets);

}  // namespace paxlnk
