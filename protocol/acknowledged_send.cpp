#include "protocol/acknowledged_send.h"

#include <algorithm>
#include <string>

#include "base/monotonic_time.h"
#include "base/number_text.h"
#include "base/pc_ticks.h"
#include "protocol/control_bytes.h"
#include "protocol/countdown.h"
#include "protocol/read_filling.h"
#include "protocol/resync.h"
#include "protocol/timing.h"
#include "protocol/trace_descriptions.h"
#include "serial/line_rules.h"

namespace paxlnk {
namespace {

// No port: a wait that only the next tick (or a key) ends.
constexpr int kNoPort = -1;

// How an attempt's wait for its answer ended: besides the answers, Stalled when nothing came
// for the line's quiet after the packet's end, and after such a stall Filled (the terminal
// refused the read the fillers completed, and is in step).
enum class Reply { Silence, Ack, Nak, OutOfTurn, Cancelled, LineLost, Stalled, Filled };

// What an attempt's wait saw: how it ended, and whether an answer came too soon to be one (the
// terminal was still in a read of an earlier copy when this one came, and its next read holds
// part of this copy).
struct AttemptEnd {
  Reply reply = Reply::Silence;
  bool earlyAnswerDropped = false;
  std::int64_t answeredAt = 0;  // when the ACK or NAK taken came (nanosecondsNow)
};

// The received byte at the head of the queue, or -1 when none waits.
int takeByte(SerialServices& serial, int port) {
  if (serial.SWGRXCOUNT(port).value_or(0) <= 0) return -1;
  return serial.SWRXCHAR(port).value_or(-1);
}

void traceTaken(Link& link, int byte, std::string_view takenAs) {
  const char taken = static_cast<char>(byte);
  link.trace.bytes(LineDirection::Received, std::string_view(&taken, 1), takenAs);
}

std::string microseconds(std::int64_t nanoseconds) {
  return std::to_string(nanoseconds / 1000) + " us";
}

// How much of a packet the terminal must have read before it can answer: all of it, but of
// the termination only its first EOT, since a read that begins with EOT ends there; fewer when
// the caller says so.
std::size_t bytesBeforeAnAnswer(std::string_view packet, const SendDetails* details) {
  if (details != nullptr && details->answeredAfter > 0) {
    return std::min(packet.size(), details->answeredAfter);
  }
  return !packet.empty() && static_cast<unsigned char>(packet[0]) == EOT ? 1 : packet.size();
}

// Nothing that has come before a packet is sent can answer it: what waits is taken and dropped
// (a second NAK of a terminal that asked twice, a late answer to an earlier copy).
void discardStale(Link& link, int port) {
  std::string stale;
  // Bounded, in case the line babbles as fast as it is read.
  for (int i = 0; i < 2 * kPortQueueSize; ++i) {
    const int byte = takeByte(link.serial, port);
    if (byte < 0) break;
    stale.push_back(static_cast<char>(byte));
  }
  traceStray(link, stale, "came before the packet was sent: discarded");
}

// After a NAK the terminal starts a fresh read. An ACK that comes right behind the NAK, before
// anything was sent again, answers nothing the computer sent: the terminal took bytes it still
// held (the rest of a copy it refused at once, say) for a whole unit, and a first byte 0x04
// for the end of the transfer. It may have closed its file there, so the send cannot go on
// honestly. Watches the line for rightBehindNanoseconds(); anything else that comes is left
// for discardStale. True when such an ACK came.
bool ackRightBehindNak(Link& link, int port) {
  SerialServices& serial = link.serial;
  const std::optional<LineTiming> timing = serial.lineTiming(port);
  const std::int64_t end = serial.nanosecondsNow() + rightBehindNanoseconds(timing);
  std::string behind;
  bool ack = false;
  for (;;) {
    // What comes after the watch is no answer right behind the NAK: discardStale's.
    if (serial.nanosecondsNow() >= end) break;
    for (int byte = takeByte(serial, port); byte >= 0; byte = takeByte(serial, port)) {
      behind.push_back(static_cast<char>(byte));
      ack = ack || byte == ACK;
    }
    if (ack || escPressed(link) || lineLost(link, port)) break;
    if (link.keyboard.takeKey() != 0) continue;  // Esc is looked at on the next pass
    // Woken by the port, the keyboard or the watch's end, not the next tick: the watch is
    // shorter than a tick, and every copy sent again after a NAK waits for it.
    idleUntilNanoseconds(link, port, end);
  }
  if (link.trace.on() && !behind.empty()) {
    link.trace.bytes(LineDirection::Received, behind,
                     ack ? "ACK right behind the NAK, to no packet: the terminal is out of step"
                         : "right behind the NAK: discarded");
  }
  return ack;
}

// One wait for the answer to an attempt, on timer slot 1: ACK or NAK ends it, and so does
// Esc taken at a poll that took neither, and a line the port reports gone. Otherwise the wait
// ends when the countdown runs out. An answer that comes sooner than the packet can have
// arrived (`window`) answers no packet of the computer's: a NAK is dropped like any other byte
// (a terminal refusing what it read of an earlier copy); an ACK means the terminal took bytes
// that were not a packet for a whole one, a first 0x04 for the end of the transfer perhaps,
// and ends the wait as out of turn.
// With `stall`, the wait ends as Stalled once no byte has come for `stall->quiet` after the
// later of `stall->from` (the packet's end on the line) and the last byte that came.
struct StallRule {
  std::int64_t from = 0;
  std::int64_t quiet = 0;
};

AttemptEnd awaitReply(Link& link, int port, const AnswerWindow& window, std::int64_t queuedAt,
                      StallRule* stall) {
  SerialServices& serial = link.serial;
  Countdown countdown(serial, kReadTimerSlot, kReplyWaitTicks);
  AttemptEnd end;
  const auto ended = [&end](Reply reply) {
    end.reply = reply;
    return end;
  };
  while (countdown.ticksLeft() > 0) {
    const int byte = takeByte(serial, port);
    if (byte >= 0 && stall != nullptr) stall->from = std::max(stall->from, serial.nanosecondsNow());
    if (byte == ACK || byte == NAK) {
      const std::int64_t now = serial.nanosecondsNow();
      if (!window.tooSoon(now)) {
        if (link.trace.on()) traceTaken(link, byte, controlByteName(byte));
        end.answeredAt = now;
        return ended(byte == ACK ? Reply::Ack : Reply::Nak);
      }
      if (link.trace.on()) {
        traceTaken(link, byte,
                   std::string(controlByteName(byte)) + " " + microseconds(now - queuedAt) +
                       " after the packet was queued, which takes " +
                       microseconds(window.leastNanoseconds()) +
                       (byte == ACK ? ": to no packet, the terminal is out of step"
                                    : ": answers an earlier send, discarded"));
      }
      if (byte == ACK) return ended(Reply::OutOfTurn);
      end.earlyAnswerDropped = true;
    } else if (byte >= 0 && link.trace.on()) {
      traceTaken(link, byte, controlByteName(byte));
    }
    const int key = link.keyboard.takeKey();
    if (key == kEscKey) {
      link.trace.key("Esc");
      return ended(Reply::Cancelled);
    }
    if (byte >= 0 || key != 0) continue;
    if (lineLost(link, port)) return ended(Reply::LineLost);
    if (stall != nullptr) {
      const std::int64_t left = stall->from + stall->quiet - serial.nanosecondsNow();
      if (left <= 0) {
        traceBytes(link.trace, LineDirection::Received, {}, [&] {
          return "no answer for " + microseconds(stall->quiet) +
                 " after the packet's end: the terminal's read is short";
        });
        return ended(Reply::Stalled);
      }
      // Woken by the port, the keyboard, the next tick or the stall's end.
      idleUntilNanoseconds(link, port, stall->from + stall->quiet);
      continue;
    }
    idleUntil(link, port, countdown.ticksLeft());
  }
  traceBytes(link.trace, LineDirection::Received, {},
             [] { return "no answer for " + std::to_string(kReplyWaitTicks) + " ticks"; });
  return ended(Reply::Silence);
}

// After a stall: a byte of the packet was lost, and the terminal waits for one more than will
// come; or its answer was lost, and it waits in a read of its next unit. Fillers, one at a
// time, end a short read at once; too few to fill a read that began after the packet, they
// are answered only when the terminal's read held the packet: a NAK then says it did not take
// the copy, an ACK that it did. Unanswered, the terminal most likely answered and its answer
// was lost, and its read holds the fillers; or the line lost more of the packet than a few
// bytes, or the line itself went and came back with part of a packet in the read. Where the
// read's length is known (`readLength`, a data packet's; 0: not known), fillers go on one at a
// time, each waited on, until the terminal answers or the read must have been filled; never
// more at once, since how much the read still wants is not known, and a filler beyond its end
// would begin the next read. What then answers no packet of the computer's: a NAK puts the
// terminal in step (it may have taken the copy: `mayHaveBeenTaken`), an ACK is out of turn.
// Left unanswered, or where filling the read one byte at a time would take longer than half a
// reply wait, the reply wait of ten seconds counts from the last filler.
//
// The first filler goes once the terminal's answer is overdue (AnswerPromptness), but the
// next only once the line's quiet has passed since the packet's end (`lineQuietEnd`), as
// before a terminal was seen to answer promptly: a terminal that is merely slow to answer
// takes the first filler for nothing more than a byte it drops, or at worst one its next read
// begins with, and the rest of the fill never comes sooner for it.
AttemptEnd fillStalledRead(Link& link, int port, std::size_t readLength, std::int64_t lineQuietEnd,
                           bool& mayHaveBeenTaken) {
  static_assert(kFillersOneByOne < kDataPacketOverhead);
  AttemptEnd end;
  const auto ended = [&end](Reply reply) {
    end.reply = reply;
    return end;
  };
  const auto interrupted = [&](FillEnd fill) {
    return ended(fill == FillEnd::Cancelled ? Reply::Cancelled : Reply::LineLost);
  };
  const std::optional<LineTiming> timing = link.serial.lineTiming(port);
  const std::int64_t firstAnswerBy =
      lineQuietEnd + (timing ? timing->byteNanoseconds : 0) + fillerAnswerNanoseconds(timing);
  FillEnd fill = fillTerminalRead(link, port, 0, kFillersOneByOne, firstAnswerBy);
  if (fill == FillEnd::Nak) return ended(Reply::Filled);
  if (fill == FillEnd::Ack) return ended(Reply::Ack);  // the filled read was the packet
  if (fill != FillEnd::Unanswered) return interrupted(fill);
  mayHaveBeenTaken = true;
  const std::int64_t perFiller =
      (timing ? timing->byteNanoseconds : 0) + fillerAnswerNanoseconds(timing);
  const std::size_t rest = readLength > static_cast<std::size_t>(kFillersOneByOne)
                               ? readLength - static_cast<std::size_t>(kFillersOneByOne)
                               : 0;
  const std::int64_t halfAWait = tickStart(kReplyWaitTicks, kNanosecondsPerSecond) / 2;
  if (rest > 0 && static_cast<std::int64_t>(rest) * perFiller <= halfAWait) {
    fill = fillTerminalRead(link, port, 0, static_cast<int>(rest));
    if (fill == FillEnd::Nak) return ended(Reply::Filled);
    if (fill == FillEnd::Ack) return ended(Reply::OutOfTurn);
    if (fill != FillEnd::Unanswered) return interrupted(fill);
  }
  // The terminal's read, whichever it is, began no later than the last filler: the reply
  // wait counts from there, and whatever answer comes is this packet's.
  const AnswerWindow anyTime(std::nullopt, nullptr, 0, 0, 0);
  return awaitReply(link, port, anyTime, link.serial.nanosecondsNow(), nullptr);
}

// Answers carry no packet number, so a copy goes out again only once no answer to an earlier
// one can still be on its way. After silence: once the line has been quiet, so that a terminal
// whose own timer ran out at about the same moment has sent its NAK by then, and if the
// terminal was seen still reading an earlier copy, once that read's answer has come too. After
// a NAK: once it is clear that the terminal did not answer again at once (an ACK then means it
// is out of step: false), and after NAKs to copy after copy, once the terminal's read has been
// let run out, so that its next read begins with the next copy. True when the copy may go.
//
// Where the line has a byte time, a terminal refusing copy after copy at once is taken to read
// out of step (the rest of a copy made longer by an added byte begins each read): before the
// next copy, filler bytes complete the read it is in (`fillAfterNaks` at once, which a read
// holding one or two bytes of the last copy needs at least, then one at a time), so that the
// copy begins a read of its own; an ACK to them answers no packet. Once for a run of NAKs:
// the terminal refuses the filled read too, and a terminal that refuses on purpose, or a line
// that damages copy after copy, would otherwise spend its refusals on fillers. A fill left
// unanswered is let run out.
bool readyToSendAgain(Link& link, int port, const AttemptEnd& last, int naksInARow,
                      std::size_t fillAfterNaks) {
  if (last.reply == Reply::Silence) {
    discardUntilQuiet(link, port, {0, last.earlyAnswerDropped ? kLateTimerTicks : 0});
    return true;
  }
  if (last.reply != Reply::Nak && last.reply != Reply::Filled) return true;
  if (ackRightBehindNak(link, port)) return false;
  if (naksInARow >= kNaksBeforeTheTerminalIsLetTimeOut) {
    discardUntilQuiet(link, port, {kReplyWaitTicks, kLateTimerTicks});
    return true;
  }
  if (naksInARow == kNaksBeforeTheReadIsFilled && fillAfterNaks > 0) {
    switch (fillTerminalRead(link, port, fillAfterNaks, kFillersOneByOne)) {
      case FillEnd::Ack:
        return false;
      case FillEnd::Unanswered:
        discardUntilQuiet(link, port, {kReplyWaitTicks, kLateTimerTicks});
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace

void SEND2BUFFE(Link& link, int port, std::string_view bytes) {
  const long needed = static_cast<long>(bytes.size());
  // No time limit and no look at the keyboard: the port drains the queue in the background.
  // A port that is not open gives no value, and then nothing is waited for. While it waits
  // for room nothing takes received bytes, so a wait that received input ends would return at
  // once for as long as the terminal talks: it watches no port, and room comes as the queue
  // drains, which the next tick shows.
  while (link.serial.SWGTXSPACE(port).value_or(needed) < needed) idle(link, kNoPort);
  for (unsigned char byte : bytes) link.serial.SWTXCHAR(port, byte);
  link.serial.sendQueued(port);
}

// A terminal that read a damaged first byte (0x04) as the end of the transfer answers it only
// once the line has been quiet for a tick or more (about 55 ms), where it answers a packet at
// once: an ACK this long after the packet's own time is such an answer, more likely than not.
// Above what a network's hold-back adds to an answer (40 ms at most).
constexpr std::int64_t kPauseBeforeAnEndsAck = 50'000'000;

bool SEND4ACK(Link& link, int port, std::string_view packet, TransferOutcome& outcome,
              AnswerMatching matching, SendDetails* details) {
  const bool tied = matching == AnswerMatching::TiedToPackets;
  PaceEvidence* pace = details != nullptr ? details->pace : nullptr;
  AnswerPromptness* promptness = details != nullptr ? details->promptness : nullptr;
  // The wait for room would never end for a packet the queue cannot hold whole.
  if (packet.size() > static_cast<std::size_t>(kPortQueueSize)) return false;
  int attempts = 0;
  int naksInARow = 0;
  bool silenceSeen = false;
  AttemptEnd last;
  // Set with the line's timing at the first attempt (protocol/read_filling.h).
  bool fillable = false;
  std::size_t fillAfterNaks = 0;
  // The last copy went with its last byte held back, and the terminal did not end its read
  // before that byte: it read in step, and a NAK to the copy refused what the line did to it.
  bool seenInStep = false;
  // The last copy went so, and the terminal refused its read before that byte.
  bool refusedBeforeTheLastByte = false;
  for (;;) {
    if (attempts == kAttempts) break;
    if (tied && attempts > 0) {
      if (!readyToSendAgain(link, port, last, naksInARow, seenInStep ? 0 : fillAfterNaks)) {
        outcome.answeredOutOfTurn();
        return false;
      }
      if (naksInARow >= kNaksBeforeTheTerminalIsLetTimeOut) naksInARow = 0;
    }
    if (escPressed(link)) break;
    if (lineLost(link, port)) break;
    ++attempts;
    if (attempts == 1) {
      link.events.status("Normal Transmission");
    } else {
      link.events.retry(" Retry # " + fixedWidth(attempts, 2));
    }
    if (tied) discardStale(link, port);
    const std::optional<LineTiming> timing =
        tied ? link.serial.lineTiming(port) : std::optional<LineTiming>();
    // Filling a terminal's read needs the line's byte time; the termination is never filled, as
    // a read that begins with its first EOT ends there. After NAKs only a data packet's read is
    // filled, whose length is the packet's.
    fillable = timing && timing->byteNanoseconds > 0 && !packet.empty() &&
               static_cast<unsigned char>(packet[0]) != EOT;
    fillAfterNaks =
        fillable && (details == nullptr || details->answeredAfter == 0) && packet.size() > 2
            ? packet.size() - 2
            : 0;
    const std::string attemptText =
        sentPacketText(packet) + (attempts > 1 ? ", attempt " + std::to_string(attempts) : "");
    // A data packet's copy after a NAK goes with its last byte held back a moment: a terminal
    // whose read holds the rest of the copy an added byte made longer (its last byte) ends that
    // read with this copy's last byte but one, and refuses it, in step again with nothing of
    // this copy left over. One in step waits for the last byte, which costs it the filler's
    // wait for an answer. The copy after one refused so goes the same way: a read that held
    // two bytes of the last copy (two added bytes) ended before this copy's last byte but one,
    // which then begins the terminal's next read.
    const bool holdBack =
        fillAfterNaks > 0 && (last.reply == Reply::Nak || refusedBeforeTheLastByte);
    seenInStep = false;
    refusedBeforeTheLastByte = false;
    if (holdBack) {
      const HeldBackEnd heldBack = sendAllButTheLastByte(
          link, port, packet,
          attemptText + ", its last byte held back for a terminal reading out of step");
      if (heldBack.ackAfterTheRest) {
        outcome.lastAckAfterAPause = false;
        outcome.attemptsStartAgain();
        if (details != nullptr) details->ackedAfterSilence = silenceSeen;
        return true;
      }
      switch (heldBack.end) {
        case FillEnd::Nak:
          refusedBeforeTheLastByte = true;
          last = AttemptEnd{};
          last.reply = Reply::Filled;
          naksInARow = 0;
          outcome.attemptFailed("NAK", true);  // to the read the copy's bytes completed
          continue;
        case FillEnd::Ack:
          outcome.answeredOutOfTurn();
          return false;
        case FillEnd::Unanswered:
          seenInStep = true;
          break;
        default:
          return false;  // Esc, or the line lost
      }
    }
    const std::string_view sent = holdBack ? packet.substr(packet.size() - 1) : packet;
    // What is still ahead of the packet only counts where its pace will be held.
    const long capacity = kPortQueueSize;
    const long ahead = timing && (paceIsVouchedFor(timing) || (pace != nullptr && pace->shown()))
                           ? capacity - link.serial.SWGTXSPACE(port).value_or(capacity)
                           : 0;
    const std::size_t readBeforeAnAnswer = holdBack ? 1 : bytesBeforeAnAnswer(packet, details);
    const std::int64_t queuedAt = link.serial.nanosecondsNow();
    const AnswerWindow window(timing, pace, queuedAt, ahead, readBeforeAnAnswer);
    SEND2BUFFE(link, port, sent);
    traceBytes(link.trace, LineDirection::Sent, sent,
               [&] { return holdBack ? "the last byte of " + attemptText : attemptText; });
    // Once no answer has come for its while after the packet's end, the terminal's read is
    // taken for short: its answer is overdue, as soon as its answers have shown it, and the
    // line's quiet before that.
    StallRule stall;
    std::int64_t packetEnd = 0;
    std::int64_t lineQuiet = 0;
    if (fillable) {
      const long aheadOnLine = capacity - link.serial.SWGTXSPACE(port).value_or(capacity) -
                               static_cast<long>(sent.size());
      packetEnd = queuedAt + (std::max(0L, aheadOnLine) + static_cast<std::int64_t>(sent.size())) *
                                 timing->byteNanoseconds;
      lineQuiet = tickStart(quietTicks(timing), kNanosecondsPerSecond);
      stall = StallRule{packetEnd,
                        promptness != nullptr ? promptness->overdueNanoseconds(timing) : lineQuiet};
    }
    last = awaitReply(link, port, window, queuedAt, fillable ? &stall : nullptr);
    const bool answered = last.reply == Reply::Ack || last.reply == Reply::Nak;
    if (pace != nullptr && answered) {
      pace->answered(last.answeredAt - queuedAt, window.paceNanoseconds(), readBeforeAnAnswer);
    }
    // Only a data packet's answers tell how soon the terminal answers: its sizing packet's
    // opens a file, its termination's closes one.
    if (promptness != nullptr && answered && fillAfterNaks > 0) {
      promptness->answered(last.answeredAt - packetEnd);
    }
    if (last.reply == Reply::Stalled) {
      last = fillStalledRead(link, port, fillAfterNaks > 0 ? packet.size() : 0,
                             stall.from + lineQuiet, silenceSeen);
    }
    if (last.reply == Reply::Ack) {
      outcome.lastAckAfterAPause =
          last.answeredAt - queuedAt - window.paceNanoseconds() >= kPauseBeforeAnEndsAck;
      outcome.attemptsStartAgain();
      if (details != nullptr) details->ackedAfterSilence = silenceSeen;
      return true;
    }
    if (last.reply == Reply::OutOfTurn) {
      outcome.answeredOutOfTurn();
      return false;
    }
    if (last.reply == Reply::Cancelled || last.reply == Reply::LineLost) break;
    const bool nak = last.reply == Reply::Nak;
    naksInARow = nak ? naksInARow + 1 : 0;
    if (last.reply == Reply::Filled) {
      outcome.attemptFailed("NAK", true);  // to the read the fillers completed
      continue;
    }
    silenceSeen = silenceSeen || !nak;
    outcome.attemptFailed(nak ? "NAK" : "no answer", nak);
  }
  return false;
}

}  // namespace paxlnk
