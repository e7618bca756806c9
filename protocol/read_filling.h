#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/link.h"

namespace paxlnk {

// The byte that fills out a terminal's read: neither SOH nor EOT and seven bits from each, so
// that a read that begins with it is refused, never taken for a packet or for the end.
inline constexpr unsigned char kFillerByte = 0xFA;

// Filler bytes sent one at a time, each waited on, before the terminal's read is let run out.
inline constexpr int kFillersOneByOne = 3;

// How a fill ended.
enum class FillEnd {
  Nak,         // the terminal's read ended and it refused it: its next read begins afresh
  Ack,         // it took its read for a whole unit
  Unanswered,  // nothing came: its read still holds bytes (or it answered and the answer got lost)
  Cancelled,   // Esc
  LineLost,
};

// Brings a terminal whose read is out of step with the packets back into step: a terminal
// that reads a fixed length and never skips a byte holds part of a read that the packet it
// waits for will not end where it should (a byte of the packet was lost, or the rest of an
// earlier copy made longer by an added byte begins the read). Filler bytes complete that
// read; they are sent `bulk` at once, then one at a time, up to `oneByOne` more, each followed
// by a wait for the answer of fillerAnswerNanoseconds() (serial/line_rules.h); the first
// send's wait lasts at least until `firstAnswerBy` (nanosecondsNow; 0: no longer than the
// others). The fill ends at the first ACK or NAK: once the terminal has answered, nothing
// more is sent, so its next read begins with the next copy. Only on a port whose line has a
// byte time.
FillEnd fillTerminalRead(Link& link, int port, std::size_t bulk, int oneByOne,
                         std::int64_t firstAnswerBy = 0);

// Sends a copy of a packet but its last byte, which the caller sends once this gives
// Unanswered: a terminal whose read began with bytes of an earlier copy (one an added byte
// made longer left its last byte over) ends that read with these bytes and refuses it at once
// (Nak): its next read then begins afresh, with nothing of this copy left over, and the copy
// goes again whole. A terminal in step waits for the last byte, and nothing answers within
// fillerAnswerNanoseconds() of the rest reaching it (Unanswered). An ACK sooner than a byte
// after the rest has reached the terminal answers no packet: the terminal took bytes it held
// for a whole unit. One no sooner is the terminal's to a read of all the rest and one byte
// more, a byte the line added, that it found good: the packet, its last byte come by chance
// (`ackAfterTheRest`). `traced` is the trace's text for the bytes sent.
struct HeldBackEnd {
  FillEnd end = FillEnd::Unanswered;
  bool ackAfterTheRest = false;
};
HeldBackEnd sendAllButTheLastByte(Link& link, int port, std::string_view packet,
                                  const std::string& traced);

}  // namespace paxlnk
