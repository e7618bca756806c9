/*
 * Completes a read the terminal is still in by sending it filler bytes, or sends a packet short of
 * its last byte, and watches for the ACK or NAK this brings. Both senders compute a deadline from
 * the line's byte time and hand it to one shared watch, which reports an answer, Esc, a lost line
 * or silence as a FillEnd. Their callbacks run inside that watch just before an answer is traced,
 * which keeps the trace in order and lets the answer be timed.
 */
#include "protocol/read_filling.h"

#include <algorithm>
#include <string>

#include "protocol/acknowledged_send.h"
#include "protocol/control_bytes.h"
#include "protocol/packets.h"
#include "protocol/trace_descriptions.h"
#include "serial/line_rules.h"

namespace paxlnk {
namespace {

// Watches the port until `until` (nanosecondsNow) for an ACK or a NAK; other bytes are taken
// and traced. Gives the answer, or how the watch ended without one.
// `beforeAnswer` runs when an answer has come, before it is traced.
template <typename BeforeAnswer>
FillEnd awaitFillAnswer(Link& link, int port, std::int64_t until, BeforeAnswer&& beforeAnswer) {
  SerialServices& serial = link.serial;
  std::string other;
  // Each way out passes through here, so stray bytes gathered so far reach the trace however the
  // watch ends.
  const auto ended = [&](FillEnd end) {
    traceStray(link, other, "while the terminal's read was filled: discarded");
    return end;
  };
  for (;;) {
    // The queue is emptied before Esc, the line and the deadline are looked at, so an answer that
    // has already arrived counts even when the time is up.
    while (serial.SWGRXCOUNT(port).value_or(0) > 0) {
      const int byte = serial.SWRXCHAR(port).value_or(-1);
      if (byte == ACK || byte == NAK) {
        beforeAnswer();
        traceStray(link, other, "while the terminal's read was filled: discarded");
        // Cleared because `ended` traces `other` again on the way out.
        other.clear();
        if (link.trace.on()) {
          const char taken = static_cast<char>(byte);
          link.trace.bytes(LineDirection::Received, std::string_view(&taken, 1),
                           byte == NAK ? "NAK: the filled read refused, the terminal in step"
                                       : "ACK to the filled read");
        }
        return ended(byte == ACK ? FillEnd::Ack : FillEnd::Nak);
      }
      if (byte >= 0) other.push_back(static_cast<char>(byte));
    }
    if (escPressed(link)) return ended(FillEnd::Cancelled);
    if (lineLost(link, port)) return ended(FillEnd::LineLost);
    const std::int64_t left = until - serial.nanosecondsNow();
    if (left <= 0) return ended(FillEnd::Unanswered);
    if (link.keyboard.takeKey() != 0) continue;  // Esc is looked at on the next pass
    idleUntilNanoseconds(link, port, until);
  }
}

}  // namespace

// Sends `bulk` fillers together, then up to `oneByOne` single ones, and stops at the first result
// other than Unanswered. Without a known byte time no deadline can be computed, so nothing is sent
// and the result is Unanswered.
FillEnd fillTerminalRead(Link& link, int port, std::size_t bulk, int oneByOne,
                         std::int64_t firstAnswerBy) {
  SerialServices& serial = link.serial;
  const std::optional<LineTiming> timing = serial.lineTiming(port);
  if (!timing || timing->byteNanoseconds <= 0) return FillEnd::Unanswered;
  const std::int64_t byteTime = timing->byteNanoseconds;
  const std::int64_t answerWait = fillerAnswerNanoseconds(timing);
  // The fillers sent one at a time go to the trace as one line, before the answer's.
  std::size_t singlesSent = 0;
  const auto traceSingles = [&] {
    traceBytes(
        link.trace, LineDirection::Sent, Bytes(singlesSent, static_cast<char>(kFillerByte)), [&] {
          return std::to_string(singlesSent) + " filler byte" + (singlesSent == 1 ? "" : "s") +
                 " one at a time, each waited on, for the rest of the terminal's read";
        });
  };
  const auto sendAndAwait = [&](std::size_t count) {
    const std::int64_t queuedAt = serial.nanosecondsNow();
    SEND2BUFFE(link, port, Bytes(count, static_cast<char>(kFillerByte)));
    // With bytes of 1 ms, an answer wait of 50 ms and 10 fillers, the watch ends 60 ms after
    // queuing; a `firstAnswerBy` that lies 80 ms after queuing extends it to 80.
    const std::int64_t until = std::max(
        queuedAt + static_cast<std::int64_t>(count) * byteTime + answerWait, firstAnswerBy);
    // The caller's later deadline holds for the first send only, be it the bulk or a single byte.
    firstAnswerBy = 0;
    return awaitFillAnswer(link, port, until, [&] { traceSingles(); });
  };
  if (bulk > 0) {
    traceBytes(link.trace, LineDirection::Sent, Bytes(bulk, static_cast<char>(kFillerByte)), [&] {
      return std::to_string(bulk) + " filler bytes at once for the rest of the terminal's read";
    });
    const FillEnd end = sendAndAwait(bulk);
    if (end != FillEnd::Unanswered) return end;
  }
  for (int single = 0; single < oneByOne; ++single) {
    // Counted before the send, so that the trace line written when the answer comes includes the
    // filler that drew it.
    ++singlesSent;
    const FillEnd end = sendAndAwait(1);
    if (end != FillEnd::Unanswered) return end;
  }
  // With no answer the callback never ran, so the single fillers are still untraced here.
  if (singlesSent > 0) traceSingles();
  traceBytes(link.trace, LineDirection::Received, {},
             [] { return std::string("no answer to the filler bytes"); });
  return FillEnd::Unanswered;
}

// The last byte is left for the caller to send; until then the terminal cannot have the whole
// packet, so an answer seen here is not one to all of it.
HeldBackEnd sendAllButTheLastByte(Link& link, int port, std::string_view packet,
                                  const std::string& traced) {
  SerialServices& serial = link.serial;
  const std::optional<LineTiming> timing = serial.lineTiming(port);
  // The test for an empty packet keeps size() - 1 from wrapping round to a huge length.
  const std::string_view head = packet.substr(0, packet.empty() ? 0 : packet.size() - 1);
  const long ahead = kPortQueueSize - serial.SWGTXSPACE(port).value_or(kPortQueueSize);
  const std::int64_t queuedAt = serial.nanosecondsNow();
  SEND2BUFFE(link, port, head);
  traceBytes(link.trace, LineDirection::Sent, head, [&] { return traced; });
  const std::int64_t byteTime = timing ? timing->byteNanoseconds : 0;
  // When the head's last byte is due off the line: with 4000 of 4096 places free, 96 bytes are
  // ahead, and a 132-byte head is through 228 byte times after queuing. Without timing this is the
  // moment of queuing.
  const std::int64_t reached =
      queuedAt + (std::max(0L, ahead) + static_cast<std::int64_t>(head.size())) * byteTime;
  std::int64_t answeredAt = 0;
  HeldBackEnd end;
  end.end = awaitFillAnswer(link, port, reached + fillerAnswerNanoseconds(timing),
                            [&] { answeredAt = serial.nanosecondsNow(); });
  // An ACK counts as after the rest only from one byte time past `reached`: with bytes of 1 ms and
  // the head through at 228 ms, one seen at 228.5 does not count and one at 229 does.
  end.ackAfterTheRest = end.end == FillEnd::Ack && answeredAt >= reached + byteTime;
  return end;
}

}  // namespace paxlnk
