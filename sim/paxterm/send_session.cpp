#include "sim/paxterm/send_session.h"

#include "protocol/acknowledged_send.h"
#include "protocol/control_bytes.h"
#include "protocol/timed_reception.h"
#include "protocol/timing.h"
#include "protocol/trace_descriptions.h"
#include "sim/paxterm/linger.h"
#include "sim/paxterm/terminal_port.h"

namespace paxlnk {
namespace {

// The computer sends a NAK every ten seconds, ten times; a few reads more cover its start.
constexpr int kHandshakeReads = 12;

}  // namespace

bool SendSession::run() {
  stats_.started = SteadyClock::now();
  if (!awaitNak()) return fail("no NAK from the computer");
  line_.measureTurnaround(true);
  line_.startTransferClock();  // the sizing packet goes on the line next
  if (!sendPacket(sizingPacket(plan_.recordLength, plan_.announcedCount, plan_.name), false)) {
    return fail("sizing packet not acknowledged");
  }
  int number = 1;
  for (const Bytes& record : plan_.records) {
    if (!sendPacket(dataPacket(number, record), true)) {
      return fail("data packet " + std::to_string(stats_.records + 1) + " not acknowledged");
    }
    ++stats_.records;
    stats_.recordBytes += static_cast<long>(record.size());
    number = nextPacketNumber(number);
  }
  // The computer reads the EOT in its data stage, where a refused one counts as a retry.
  if (!sendPacket(kTermination, true)) return fail("termination not acknowledged");
  stats_.ended = SteadyClock::now();
  stats_.transferSeconds = line_.transferSeconds();
  return true;
}

bool SendSession::awaitNak() {
  Bytes buffer;
  for (int read = 0; read < kHandshakeReads && !lineDrained(link_.serial, line_); ++read) {
    const ReadOutcome outcome =
        BUFF2STRIN(link_, kTerminalPort, buffer, kHandshakeReadLength, NAK, kReadSeconds);
    traceReadUpTo(link_, buffer, outcome, NAK, "the computer is ready", kReadSeconds);
    if (outcome == ReadOutcome::StopByteSeen) {
      // A second NAK already queued would fail the sizing packet's first attempt.
      traceStray(link_, discardWhatCame(link_.serial), "discarded");
      return true;
    }
  }
  return false;
}

bool SendSession::sendPacket(std::string_view packet, bool dataStage) {
  if (plan_.silentAfter >= 0 && packetsSent_ >= plan_.silentAfter) {
    // Silent from here on: whatever the computer sends goes unanswered until it gives up.
    lingerOnLine(link_, line_, [this] { discardWhatCame(link_.serial); });
    silent_ = true;
    return false;
  }
  ++packetsSent_;
  // The cable goes once this packet is on it: its answer is lost, and the terminal resends
  // as it does after any silence.
  if (packetsSent_ == plan_.replugAfter) line_.unplugOnceSent(plan_.replugGap);
  const long before = sink_.retries();
  // As a terminal does: sends again at once and takes the first answer that comes.
  bool acknowledged =
      SEND4ACK(link_, kTerminalPort, packet, attempts_, AnswerMatching::FirstThatComes);
  stats_.retries += sink_.retries() - before;
  if (dataStage) stats_.dataStageRetries += sink_.retries() - before;
  return acknowledged;
}

bool SendSession::fail(std::string why) {
  stats_.ended = SteadyClock::now();
  if (silent_) {
    failure_ = "went silent after " + std::to_string(packetsSent_) + " packets, as asked";
  } else {
    failure_ = std::move(why);
    if (lineDrained(link_.serial, line_)) failure_ += "; the computer closed the line";
  }
  return false;
}

}  // namespace paxlnk
