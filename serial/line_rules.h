#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "serial/line_device.h"

namespace paxlnk {

// What each kind of line lets a program conclude from time, each rule once with its reason,
// beside what the devices report of their timing (LineTiming, serial/line_device.h): when a
// line is quiet, when a byte came right behind another, whether its pace can be trusted, and
// what a network port needs that a tty does not. The protocol's tries and reads, which do not
// depend on the line, are in protocol/timing.h.

// ---- Timing the network line reports, and waits by

// The longest a network port waits for any answer of its server: longer than any round trip a
// serial line is reached over (a satellite link's is about 600 ms), short beside the
// protocol's ten-second reads.
inline constexpr std::chrono::milliseconds kServerAnswerBound{1000};

// What the way from the serial line to this computer may hold received bytes back for: the
// device server's gathering of characters into one packet (ser2net's chardelay: 20 ms at
// most), or a Linux delayed ACK of 40 ms behind Nagle's algorithm on a server that did not
// turn it off. A lost segment (200 ms and more) is not a hold-back but a stall: quietTicks
// allows a second for it.
inline constexpr std::int64_t kNetworkHoldBackNanoseconds = 40'000'000;

// ---- Quiet

// The least quiet that tells a line that has stopped sending from one between two bytes: 3
// whole ticks (about 165 ms), longer than the gap between two bytes of one packet at any speed
// the port runs at (91 ms at 110 bit/s), and than the tick or so by which the two sides'
// ten-second timers can differ.
inline constexpr long kLeastQuietTicks = 3;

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

// ---- Right behind

// How soon after an answer a second one must come to be "right behind" it, answering no packet
// between: the terminal read something it already held (the rest of an earlier copy) as a
// whole unit. Three byte times and what the line holds back; where the pace is not the
// hardware's own (a pseudo-terminal, a network port), at least 20 ms, for the far program's
// and the relay's scheduling.
std::int64_t rightBehindNanoseconds(const std::optional<LineTiming>& timing);

// How long the computer waits for the terminal's answer once a filler byte has reached it
// (protocol/read_filling.h): a terminal answers a read as soon as it has ended, so three byte
// times and what the line holds back, and at least 20 ms on any line, for a slow terminal's
// turnaround and, where the pace is not the hardware's own, the far program's and the relay's
// scheduling. A longer wait costs every fill; one too short sends a filler behind a late answer,
// where it begins the terminal's next read and is refused with it.
std::int64_t fillerAnswerNanoseconds(const std::optional<LineTiming>& timing);

// ---- A packet's answer overdue

// How long after a packet's end on the line the computer waits for the terminal's answer
// before it takes the terminal's read for short (a byte of the packet lost) and fills it out
// (protocol/read_filling.h). A terminal answers a read the moment it has ended: what delays
// its answer is its own turnaround, the answer's byte time, what the line holds received
// bytes back for and, where the pace is not the hardware's own, the far program's scheduling
// (paxterm on a pseudo-terminal beside 16 busy loops on 15 CPUs: 13 ms in a thousand answers,
// 17 ms the slowest). A filler sent before a slow terminal has answered costs one that drops
// what came before it answers nothing, and begins the next read of one that keeps it, which
// then reads a copy out of step. So the wait is the line's quiet (quietTicks) until the
// terminal's answers to data packets have shown how soon it answers: then three times the
// slowest of them, and at least a tick (about 55 ms) beyond three byte times and the
// hold-back; never longer than the line's quiet. A network port keeps its quiet: its answers
// come at the network's time, not the terminal's.
class AnswerPromptness {
 public:
  // The terminal's answer to a data packet came `afterPacketEnd` after the packet's end on the
  // line (at or below 0 for one that came sooner).
  void answered(std::int64_t afterPacketEnd);
  std::int64_t overdueNanoseconds(const std::optional<LineTiming>& timing) const;

 private:
  static constexpr int kAnswersToTell = 3;
  static constexpr int kTimesTheSlowest = 3;
  int answers_ = 0;
  std::int64_t slowest_ = 0;
};

// How long an EOT must be followed by nothing but EOTs for it to end the transfer, in ticks to
// count down: at least a tick, and the same three byte times that make a byte right behind
// another, where those are longer (anything in that time is the rest of a packet whose SOH
// was damaged into 0x04). The countdown's first tick may be partial: one more than the whole
// ticks needed.
long endOfTransferTicks(const std::optional<LineTiming>& timing);

// ---- The paced sleep

// Whether a read of known length may sleep at the line's pace while the rest of a packet
// arrives (serial/paced_wait.h). On a tty, the local pseudo-terminal included, it may: bytes
// come at the line's pace, or in bursts a FIFO or a latency timer makes, and a wait on the port
// would wake at each byte. On a network port it may not: bytes come in TCP segments at the
// network's time, not the line's (a device server may send a packet's first byte alone and the
// rest a moment later), so a sleep paced by the line's speed from the first byte answers up to
// the packet's whole line time late; a wait on the port wakes once a segment and takes the
// packet as its last segment lands.
bool pacedSleepFits(const LineTiming& timing);

// ---- The pace, vouched for or not

// Whether the line's pace is real: hardware's is (every byte takes its time on the wire), a
// pseudo-terminal's or a network port's is only what the far side chooses to keep.
bool paceIsVouchedFor(const std::optional<LineTiming>& timing);

// Whether a pseudo-terminal that cannot vouch for its pace has shown one by its answers.
// Hardware's pace is real; a far program on a pseudo-terminal may model a speed (paxterm
// --baud) or answer within microseconds. An answer to a packet long enough to tell (a data
// packet's length of bytes, which takes far longer than a turnaround at any speed the port runs
// at) that came no sooner than the packet takes at the line's speed, and not so much later that
// the machine's lateness alone explains it, is a sign of a pace; one that came sooner proves there
// is none. Three signs and no proof, and the line is held to its pace like hardware from then on.
// Lateness alone is no sign: a program that answers within microseconds answered data packets of
// 3.9 ms at 115200 after more than that, one after another, beside a sanitizer build on a loaded
// machine, and then one at once, which a line held to its pace took for an answer to no packet
// (a clean transfer failed). A paced far side answers the packet's time and its turnaround
// after the queueing: a sign is an answer within a quarter of the packet's time, and at least
// kSignSlack, beyond it.
//
// A network port's answers show nothing of the kind (paceCanBeShown): its device server may
// hold the terminal's answers back (gathering characters, a delayed ACK) so that answer after
// answer comes later than the packet takes, and then pass one on at once. Seen through ser2net
// serving a program that answers within microseconds: answers 8 ms after their packets (of
// 3.9 ms at 115200) on a loaded machine, then one after 246 us, which a line held to its pace
// took for an answer to no packet and failed a clean transfer for.
bool paceCanBeShown(const LineTiming& timing);
class PaceEvidence {
 public:
  // An answer taken for a packet: `afterNanoseconds` from its queueing, `leastNanoseconds` what
  // the packet takes at the line's speed, `packetBytes` its length.
  void answered(std::int64_t afterNanoseconds, std::int64_t leastNanoseconds,
                std::size_t packetBytes);
  bool shown() const { return !disproved_ && signs_ >= kSignsNeeded; }

 private:
  static constexpr int kSignsNeeded = 3;
  static constexpr std::size_t kBytesToTell = 20;
  static constexpr std::int64_t kSignSlack = 2'000'000;  // ns
  int signs_ = 0;
  bool disproved_ = false;
};

// When an answer to a packet can come at the earliest, on a line whose pace is real (vouched
// for, or shown by its answers): not before the bytes still ahead of it in the transmit queue,
// and the bytes of it the terminal must read before it can answer, have been on the wire. An
// answer that comes sooner belongs to an earlier send. On any other line no answer is too
// soon: there the quiet rule alone ties answers to packets.
class AnswerWindow {
 public:
  // `now`: when the packet is queued (nanosecondsNow); `bytesAhead`: bytes not yet on the line
  // in front of it; `bytesRead`: what of it the terminal must have read to answer; `pace`: what
  // the line's answers have shown so far (none: only a vouched-for pace counts).
  AnswerWindow(const std::optional<LineTiming>& timing, const PaceEvidence* pace, std::int64_t now,
               long bytesAhead, std::size_t bytesRead);

  // Whether an answer seen at `now` came too soon to answer the packet.
  bool tooSoon(std::int64_t now) const { return earliest_.has_value() && now < *earliest_; }
  // How long after the packet was queued the earliest answer could come, for the trace.
  std::int64_t leastNanoseconds() const { return least_; }
  // What the packet takes at the line's speed, whether or not the line is held to it.
  std::int64_t paceNanoseconds() const { return pace_; }

 private:
  std::optional<std::int64_t> earliest_;
  std::int64_t least_ = 0;
  std::int64_t pace_ = 0;
};

// ---- Open, for a network port

// How long a port must stay up after its open before it counts as open. A network server may
// take a connection only to end it at once: ser2net does so when it cannot open its serial
// device (the cradle's adapter unplugged at its end), saying why first. So a network port
// counts as open once its connection has stayed up as long as the line waits for any answer
// of its server; a tty is open when the open succeeds.
std::chrono::nanoseconds settleAfterOpen(const LineTiming& timing);

}  // namespace paxlnk
