#include "protocol/read_filling.h"

#include <string>

#include "protocol/acknowledged_send.h"
#include "protocol/control_bytes.h"
#include "protocol/line_quiet.h"
#include "protocol/packets.h"
#include "protocol/trace_descriptions.h"

namespace paxlnk {
namespace {

// Watches the port until `until` (nanosecondsNow) for an ACK or a NAK; other bytes are taken
// and traced. Gives the answer, or how the watch ended without one.
FillEnd awaitFillAnswer(Link& link, int port, std::int64_t until, std::int64_t byteTime) {
  SerialServices& serial = link.serial;
  std::string other;
  const auto ended = [&](FillEnd end) {
    traceStray(link, other, "while the terminal's read was filled: discarded");
    return end;
  };
  for (;;) {
    while (serial.SWGRXCOUNT(port).value_or(0) > 0) {
      const int byte = serial.SWRXCHAR(port).value_or(-1);
      if (byte == ACK || byte == NAK) {
        traceStray(link, other, "while the terminal's read was filled: discarded");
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
    idleWhileBytesArrive(link, port, (left + byteTime - 1) / byteTime);
  }
}

}  // namespace

FillEnd fillTerminalRead(Link& link, int port, std::size_t bulk, int oneByOne) {
  SerialServices& serial = link.serial;
  const std::optional<LineTiming> timing = serial.lineTiming(port);
  if (!timing || timing->byteNanoseconds <= 0) return FillEnd::Unanswered;
  const std::int64_t byteTime = timing->byteNanoseconds;
  const std::int64_t answerWait = fillerAnswerNanoseconds(timing);
  std::size_t count = bulk;
  for (int single = 0; single <= oneByOne; ++single) {
    if (count == 0) {
      count = 1;
      continue;
    }
    const Bytes fillers(count, static_cast<char>(kFillerByte));
    const std::int64_t queuedAt = serial.nanosecondsNow();
    SEND2BUFFE(link, port, fillers);
    traceBytes(link.trace, LineDirection::Sent, fillers, [&] {
      return std::to_string(count) + " filler byte" + (count == 1 ? "" : "s") +
             " for the rest of the terminal's read";
    });
    const FillEnd end = awaitFillAnswer(
        link, port, queuedAt + static_cast<std::int64_t>(count) * byteTime + answerWait, byteTime);
    if (end != FillEnd::Unanswered) return end;
    count = 1;
  }
  traceBytes(link.trace, LineDirection::Received, {},
             [] { return std::string("no answer to the filler bytes"); });
  return FillEnd::Unanswered;
}

}  // namespace paxlnk
