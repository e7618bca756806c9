#pragma once

#include <cstdint>
#include <optional>

#include "serial/serial_services.h"

namespace paxlnk {

// How long the line must be silent before the protocol takes it as quiet, in whole ticks
// counted from the tick boundary after the last byte came:
// - a packet read that has begun and got nothing for this long has stopped arriving (a byte of
//   it was lost), and is refused now rather than after its ten seconds;
// - a bad packet's remains are discarded until the line has been this quiet, so that the next
//   read starts at the terminal's next packet;
// - after a reply wait runs out, the computer lets the line be this quiet before it sends again,
//   so that the NAK of a terminal whose own ten-second timer ran out at about the same moment
//   is discarded rather than taken for an answer to the resend.
// On a tty: at least kLeastQuietTicks, and at least 24 byte times plus what the line holds
// received bytes back for (a 16550's FIFO at 300 bit/s hands bytes over 8 to 14 byte times
// apart, 270 to 470 ms; a USB adapter holds them for its latency timer). On a network port at
// least a second: a lost TCP segment stalls the stream for 200 ms or more before it is sent
// again. A port that is not open gets the least quiet.
long quietTicks(const std::optional<LineTiming>& timing);

// How soon after an answer a second one must come to be "right behind" it, answering no packet
// between: the terminal read something it already held (the rest of an earlier copy) as a
// whole unit. Three byte times and what the line holds back; where the pace is not the
// hardware's own (a pseudo-terminal, a network port), at least 20 ms, for the far program's
// and the relay's scheduling.
std::int64_t rightBehindNanoseconds(const std::optional<LineTiming>& timing);

// When an answer to a packet can come at the earliest, on a line whose pace is real: not
// before the bytes still ahead of it in the transmit queue, and the bytes of it the terminal
// must read before it can answer, have been on the wire. An answer that comes sooner belongs
// to an earlier send. On any other line no answer is too soon: there the quiet rule alone ties
// answers to packets.
class AnswerWindow {
 public:
  // `now`: when the packet is queued (nanosecondsNow); `bytesAhead`: bytes not yet on the line
  // in front of it; `bytesRead`: what of it the terminal must have read to answer.
  AnswerWindow(const std::optional<LineTiming>& timing, std::int64_t now, long bytesAhead,
               std::size_t bytesRead);

  // Whether an answer seen at `now` came too soon to answer the packet.
  bool tooSoon(std::int64_t now) const { return earliest_.has_value() && now < *earliest_; }
  // How long after the packet was queued the earliest answer could come, for the trace.
  std::int64_t leastNanoseconds() const { return least_; }

 private:
  std::optional<std::int64_t> earliest_;
  std::int64_t least_ = 0;
};

}  // namespace paxlnk
