#include "station/port_offer.h"

#include <algorithm>
#include <string>

#include "base/monotonic_time.h"
#include "base/pc_ticks.h"
#include "base/stop_request.h"
#include "protocol/control_bytes.h"
#include "protocol/control_reply.h"
#include "protocol/countdown.h"
#include "protocol/end_of_transfer.h"
#include "protocol/packets.h"
#include "protocol/timing.h"
#include "protocol/trace_descriptions.h"
#include "serial/line_rules.h"
#include "station/call_watch.h"
#include "station/station_timing.h"

namespace paxlnk {
namespace {

// How one offer's read ended.
enum class ReadEnd {
  SizingBegins,
  Call,
  LineLost,
  OfferAgain,  // the read ran its course: the next offer
  Probe,       // a first lone NAK: the next offer at once, as the call watch's probe
};

// The whole ticks a wait may last so that it reaches `deadline`, counted as idleUntil counts
// them (the first tick may be partial).
long ticksUntil(std::int64_t now, std::int64_t deadline) {
  if (deadline <= now) return 1;
  return ticksCovering(deadline - now, kNanosecondsPerSecond) + 1;
}

bool portReportsLoss(Link& link, int port) {
  return !link.serial.lineFailure(port).empty();
}

void traceAlone(Link& link, std::string_view what) {
  if (!link.trace.on()) return;
  const char nak = static_cast<char>(NAK);
  link.trace.bytes(LineDirection::Received, std::string_view(&nak, 1), what);
}

// The most bytes a pass of the offer's read, or of the linger, takes before it looks at the
// time and the stop again.
constexpr std::size_t kMostBytesAPass = 4096;

// One read of the offer: the bytes that come, up to the sizing packet's SOH, each pass's
// bytes shown to the call watch. Ends after ten seconds or a hundred bytes (a new NAK then),
// or at once when the watch asks for its probe.
ReadEnd readOffer(Link& link, int port, CallWatch& calls) {
  SerialServices& serial = link.serial;
  Countdown countdown(serial, kReadTimerSlot, secondsToTicks(kReadSeconds));
  Bytes read;
  const auto ended = [&](ReadEnd end, std::string_view why) {
    traceStray(link, read, why);
    return end;
  };
  for (;;) {
    const long ticksLeft = countdown.ticksLeft();
    if (ticksLeft <= 0) return ended(ReadEnd::OfferAgain, "no SOH in what came");
    Bytes batch;
    // A bounded batch: a line that babbles without end still comes back here, to its NAK
    // and to a stop.
    while (batch.size() < kMostBytesAPass && serial.SWGRXCOUNT(port).value_or(0) > 0) {
      const int byte = serial.SWRXCHAR(port).value_or(SWCQUEUEISEMPTY);
      if (byte < 0) break;
      if (byte == SOH) {
        read += batch;
        traceStray(link, read, "before the SOH");
        traceBytes(link.trace, LineDirection::Received, "\x01",
                   [] { return std::string("SOH: the sizing packet begins"); });
        return ReadEnd::SizingBegins;
      }
      batch.push_back(static_cast<char>(byte));
    }
    const std::int64_t now = serial.nanosecondsNow();
    CallWatch::Step step;
    if (!batch.empty()) {
      step = calls.bytesCame(batch, now);
      read += batch;
    } else {
      step = calls.nothingCame(now);
    }
    if (step == CallWatch::Step::Call) {
      read.clear();
      traceAlone(link, "NAK alone on a quiet line again: a terminal set to receive calls");
      return ReadEnd::Call;
    }
    if (step == CallWatch::Step::Probe) {
      read.clear();
      traceAlone(link, "NAK alone on a quiet line: a call, if another follows the station's NAK");
      return ReadEnd::Probe;
    }
    if (static_cast<long>(read.size()) >= kHandshakeReadLength) {
      return ended(ReadEnd::OfferAgain, "no SOH in what came");
    }
    if (!batch.empty()) continue;
    if (portReportsLoss(link, port)) return ended(ReadEnd::LineLost, "");
    long ticks = ticksLeft;
    if (const std::optional<std::int64_t> decision = calls.nextDecision()) {
      ticks = std::min(ticks, ticksUntil(now, *decision));
    }
    idleUntil(link, port, ticks);
  }
}

// The station's own last bytes (the answer that ended a transfer) leave the line before the
// offer empties the receive queue; RECEIVE's handshake empties the transmit queue as well, but
// on a port just opened, where nothing of its own can wait. Bounded by kHandshakePauseTicks:
// a line that takes nothing is found lost, or silent, soon enough.
void letOwnBytesLeave(Link& link, int port) {
  SerialServices& serial = link.serial;
  Countdown countdown(serial, kReadTimerSlot, kHandshakePauseTicks);
  while (serial.SWGTXSPACE(port).value_or(kPortQueueSize) < kPortQueueSize &&
         countdown.ticksLeft() > 0 && !portReportsLoss(link, port)) {
    // Not a wait on the port: bytes the terminal sent meanwhile would end it at once.
    serial.SWWAIT(1);
  }
}

}  // namespace

OfferEnd offerPort(Link& link, int port) {
  SerialServices& serial = link.serial;
  letOwnBytesLeave(link, port);
  serial.SWFLUSHRX(port);
  beforeWaiting(link, port);
  serial.SWWAIT(kHandshakePauseTicks);
  const long quiet = quietTicks(serial.lineTiming(port));
  CallWatch calls(tickStart(quiet, kNanosecondsPerSecond), kCallConfirmNanoseconds);
  calls.restart(serial.nanosecondsNow());
  bool probe = false;
  for (;;) {
    throwIfStopRequested();
    if (portReportsLoss(link, port)) return OfferEnd::LineLost;
    sendControlByte(link, port, NAK);
    if (probe) calls.probed(serial.nanosecondsNow());
    switch (readOffer(link, port, calls)) {
      case ReadEnd::SizingBegins:
        return OfferEnd::SizingBegins;
      case ReadEnd::Call:
        return OfferEnd::Call;
      case ReadEnd::LineLost:
        return OfferEnd::LineLost;
      case ReadEnd::OfferAgain:
        probe = false;
        break;
      case ReadEnd::Probe:
        probe = true;
        break;
    }
  }
}

bool lingerAfterArrival(Link& link, int port) {
  SerialServices& serial = link.serial;
  std::int64_t end = serial.nanosecondsNow() + kLingerNanoseconds;
  Bytes dropped;
  for (;;) {
    const std::int64_t now = serial.nanosecondsNow();
    if (now >= end) break;
    throwIfStopRequested();  // a line that babbles never lets the wait below look
    if (portReportsLoss(link, port)) {
      traceStray(link, dropped, "after the arrival: dropped");
      return false;
    }
    bool took = false;
    while (serial.SWGRXCOUNT(port).value_or(0) > 0) {
      const int byte = serial.SWRXCHAR(port).value_or(SWCQUEUEISEMPTY);
      if (byte < 0) break;
      took = true;
      if (byte != EOT) {
        dropped.push_back(static_cast<char>(byte));
        if (dropped.size() < kMostBytesAPass) continue;
        traceStray(link, dropped, "after the arrival: dropped");
        dropped.clear();
        break;
      }
      traceStray(link, dropped, "after the arrival: dropped");
      dropped.clear();
      traceBytes(link.trace, LineDirection::Received, "\x04",
                 [] { return std::string("EOT after the arrival: the termination again"); });
      if (isEndOfTransfer(link, port)) {
        sendControlByte(link, port, ACK);
        end = serial.nanosecondsNow() + kLingerNanoseconds;
      }
    }
    if (took) continue;
    idleUntil(link, port, ticksUntil(now, end));
  }
  traceStray(link, dropped, "after the arrival: dropped");
  return true;
}

}  // namespace paxlnk
