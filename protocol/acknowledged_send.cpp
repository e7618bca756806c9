#include "protocol/acknowledged_send.h"

#include <string>

#include "protocol/control_bytes.h"
#include "protocol/countdown.h"
#include "protocol/timing.h"
#include "protocol/trace_descriptions.h"
#include "ui/number_text.h"

namespace paxlnk {
namespace {

// No port: a wait that only the next tick (or a key) ends.
constexpr int kNoPort = -1;

// While it waits for room nothing takes received bytes, so a wait that received input ends
// would return at once for as long as the terminal talks. Room comes as the queue drains,
// which the next tick shows.
void idleUntilNextTick(Link& link) {
  link.trace.flushIfDue();
  link.console.present();
  link.serial.waitForActivity(kNoPort, link.keyboard.pollFd());
}

// One wait for the answer to an attempt, on timer slot 1: ACK or NAK ends it, and so does
// Esc taken at a poll that took neither, and a line the port reports gone. Otherwise it ends
// when the countdown runs out, with whatever the last poll took (0 when nothing), which is
// never ACK.
int awaitReply(Link& link, int port) {
  SerialServices& serial = link.serial;
  Countdown countdown(serial, kReadTimerSlot, kReplyWaitTicks);
  int reply = 0;
  while (countdown.ticksLeft() > 0) {
    reply = 0;
    bool tookByte = false;
    if (serial.SWGRXCOUNT(port).value_or(0) > 0) {
      const int byte = serial.SWRXCHAR(port).value_or(SWCQUEUEISEMPTY);
      tookByte = byte >= 0;
      if (tookByte) {
        reply = byte;
        const char taken = static_cast<char>(byte);
        traceBytes(link.trace, LineDirection::Received, std::string_view(&taken, 1),
                   [&] { return controlByteName(byte); });
      }
    }
    if (reply == ACK || reply == NAK) break;
    const int key = link.keyboard.takeKey();
    if (key == kEscKey) {
      link.trace.key("Esc");
      break;
    }
    if (tookByte || key != 0) continue;
    if (lineLost(link, port)) break;
    idleUntil(link, port, countdown.ticksLeft());
  }
  if (reply != ACK && reply != NAK && countdown.ticksLeft() <= 0) {
    traceBytes(link.trace, LineDirection::Received, {},
               [] { return "no answer for " + std::to_string(kReplyWaitTicks) + " ticks"; });
  }
  return reply;
}

}  // namespace

void SEND2BUFFE(Link& link, int port, std::string_view bytes) {
  const long needed = static_cast<long>(bytes.size());
  // No time limit and no look at the keyboard: the port drains the queue in the background.
  // A port that is not open gives no value, and then nothing is waited for.
  while (link.serial.SWGTXSPACE(port).value_or(needed) < needed) idleUntilNextTick(link);
  for (unsigned char byte : bytes) link.serial.SWTXCHAR(port, byte);
}

bool SEND4ACK(Link& link, int port, std::string_view packet, TransferOutcome& outcome) {
  // The wait for room would never end for a packet the queue cannot hold whole.
  if (packet.size() > static_cast<std::size_t>(kPortQueueSize)) return false;
  int attempts = 0;
  int reply = -1;  // unset
  for (;;) {
    if (attempts == kAttempts) break;
    if (link.keyboard.lastKey() == kEscKey) break;
    if (lineLost(link, port)) break;
    ++attempts;
    if (attempts == 1) {
      link.screen.STAT("Normal Transmission");
    } else {
      link.screen.STAT(" Retry # " + fixedWidth(attempts, 2));
      link.figures.retry();
    }
    SEND2BUFFE(link, port, packet);
    traceBytes(link.trace, LineDirection::Sent, packet, [&] {
      return sentPacketText(packet) + (attempts > 1 ? ", attempt " + std::to_string(attempts) : "");
    });
    reply = awaitReply(link, port);
    if (reply == ACK) {
      outcome.attemptsStartAgain();
      break;
    }
    outcome.attemptFailed(reply == NAK ? "NAK" : "no answer", reply == NAK);
  }
  return reply == ACK;
}

}  // namespace paxlnk
