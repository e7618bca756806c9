#pragma once

#include "base/pc_ticks.h"

namespace paxlnk {

// How often the protocol tries and how long it waits, each named once with why it is so (what
// depends on the kind of line, its quiet among them, is in serial/line_rules.h). Both
// sides keep them: paxterm, the terminal in tests and demos, takes its tries and reads from here.
// Times are in ticks of the PC clock (18.2 a second), except the reads', which BUFF2STRIN
// takes in seconds.

// Tries of one step before a stage gives up: a handshake byte, a packet read and answered, a
// packet sent until ACK. The terminal tries each of its packets ten times too, so neither side
// gives up while the other is still trying, and a terminal that has gone silent is given up
// after about 100 seconds (ten reads or reply waits of ten seconds each).
inline constexpr int kAttempts = 10;

// One read of the terminal's next packet or handshake byte: ten seconds, the time the terminal
// itself waits for an answer before it sends again, so one read spans one of its tries.
inline constexpr int kReadSeconds = 10;

// The wait for the terminal's ACK or NAK after each packet sent: the same ten seconds as a
// read, counted in ticks (182).
inline constexpr long kReplyWaitTicks = secondsToTicks(kReadSeconds);

// The pause after both queues are emptied at the start of a handshake, before the first NAK
// goes out or the first read begins: about a second (18 ticks), so that a terminal started at
// the same moment is ready to answer.
inline constexpr int kHandshakePauseTicks = 18;

// The most bytes one handshake read takes while it looks for its SOH or NAK. Line noise, or a
// terminal still sending from an earlier transfer, then ends the read and starts the next
// attempt (on the receive side with a fresh NAK) instead of holding one read for ten seconds.
inline constexpr int kHandshakeReadLength = 100;

// How long the computer waits, beyond the quiet, for the answer of a terminal's read that is
// known to hold part of a packet and to end by the terminal's own timer: about a second, for a
// terminal whose ten-second timer runs late by up to that much.
inline constexpr long kLateTimerTicks = 18;

// NAKs in a row to one packet after which the terminal's reads are taken to have slipped
// against the packets (a terminal that answers at once a packet made too long by a stray byte
// begins each later read with the rest, and refuses every copy), and one of its reads is let
// run out before the next copy: more than a terminal refusing a few times on purpose, or a
// noisy line, gives in a row, and few enough to leave attempts for the copies after.
inline constexpr int kNaksBeforeTheTerminalIsLetTimeOut = 4;

// NAKs in a row to one packet at which, on a line with a byte time, the terminal's read is
// filled out before the next copy goes (protocol/read_filling.h), once for the run of NAKs: a
// damaged packet gets one NAK and its copy mostly an ACK, while a terminal reading out of step
// refuses every copy at once.
inline constexpr int kNaksBeforeTheReadIsFilled = 2;

// The longest a purge lasts in all, whatever keeps arriving: ten seconds, as long as a read,
// so a babbling line holds a stage no longer than a silent one does.
inline constexpr long kPurgeLongestTicks = secondsToTicks(kReadSeconds);

}  // namespace paxlnk
