#pragma once

#include <string_view>

#include "protocol/link.h"
#include "protocol/transfer_outcome.h"
#include "serial/line_rules.h"

namespace paxlnk {

// Queues the whole string once the transmit queue has room for all of it, and hands it to the
// line at once.
void SEND2BUFFE(Link& link, int port, std::string_view bytes);

// How an acknowledged send ties the answers it takes to the packet it sent. Answers carry no
// packet number, so the computer keeps every rule: after a reply wait ran out it sends again
// only once the line has been quiet; what came before a packet was sent, and on a line whose
// pace is real a NAK that came sooner than the packet can have arrived, answer earlier sends
// and are dropped; an ACK to no packet (right behind a NAK, or sooner than the packet can have
// arrived) ends the send, the terminal out of step; after NAKs to copy after copy the
// terminal's read is let run out before the next copy goes. paxterm's sessions stand for terminals
// that cannot be changed: they send again at once and take the first answer that comes.
enum class AnswerMatching { TiedToPackets, FirstThatComes };

// What a caller knows of a packet beyond its bytes, and learns of its send beyond the ACK.
struct SendDetails {
  // In: the fewest bytes of it the terminal reads before it answers, when fewer than all (the
  // sizing packet, which a terminal that took an earlier copy reads as data packets); 0: all
  // of it, or of the termination its first EOT.
  std::size_t answeredAfter = 0;
  // Out: a copy went unanswered before one was acknowledged: the terminal may have taken the
  // earlier copy, its ACK lost on the way.
  bool ackedAfterSilence = false;
  // In and out: what the line's answers have shown of its pace over the transfer (none: only
  // hardware's pace is held to).
  PaceEvidence* pace = nullptr;
  // In and out: what the terminal's answers to data packets have shown of how soon it answers,
  // which says how soon a missing answer means a short read (none: the line's quiet).
  AnswerPromptness* promptness = nullptr;
};

// Sends the packet until the terminal answers ACK: at most kAttempts attempts, each waiting
// kReplyWaitTicks for the answer (protocol/timing.h); NAK or silence fails an attempt; Esc, and a
// line the port reports gone, end the send. True only on ACK. Each failed attempt is noted in
// `outcome`; an ACK starts its attempts from nothing again.
bool SEND4ACK(Link& link, int port, std::string_view packet, TransferOutcome& outcome,
              AnswerMatching matching = AnswerMatching::TiedToPackets,
              SendDetails* details = nullptr);

}  // namespace paxlnk
