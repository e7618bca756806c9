#include "protocol/timed_reception.h"

#include <algorithm>

#include "protocol/control_bytes.h"
#include "protocol/countdown.h"

namespace paxlnk {
namespace {

// The last bytes of a packet are waited for on the port itself, so that the packet is taken
// the moment it is complete; the bytes before them are slept through at the line's pace.
constexpr long kBytesAwaitedOnThePort = 2;

}  // namespace

int BUFF2STRIN(Link& link, int port, Bytes& buffer, int maxLength, int stopByte, int seconds,
               long stallTicks) {
  SerialServices& serial = link.serial;
  int outcome = kTimedOut;
  buffer.clear();
  Countdown countdown(serial, kReadTimerSlot, secondsToTicks(seconds));
  std::size_t takenBeforeLastWait = 0;
  // On the countdown: when the pass after the last byte taken looked. The tick it fell in has
  // partly gone, so a quiet of whole ticks ends one tick boundary later.
  long ticksLeftAtLastByte = 0;
  const long boundariesToStall = stallTicks + 1;
  // The paced sleep: made once, in pieces when the tick or a key cuts it short.
  bool sleptAWholePace = false;
  long paceLeft = 0;  // byte times of a cut sleep still to sleep
  for (;;) {
    // The countdown is looked at before the port: once it has run out, no byte is taken,
    // even when bytes are waiting; they stay queued for the next read.
    const long ticksLeft = countdown.ticksLeft();
    if (ticksLeft <= 0) break;
    bool tookByte = false;
    if (!serial.SWRXEMPTY(port).value_or(true)) {
      const int byte = serial.SWRXCHAR(port).value_or(SWCQUEUEISEMPTY);
      if (byte >= 0) {
        tookByte = true;
        buffer.push_back(static_cast<char>(byte));
        // EOT counts only as the first byte; the stop byte wins over the length.
        if (buffer.size() == 1 && byte == EOT) {
          outcome = kEotFirst;
          break;
        }
        if (byte == stopByte) {
          outcome = kStopByteSeen;
          break;
        }
        if (static_cast<long>(buffer.size()) >= maxLength) {
          outcome = kLengthReached;
          break;
        }
      }
    }
    // At most one key per pass. A key other than Esc becomes the last key and ends an earlier
    // Esc's effect; with no key pending, an Esc taken earlier in the run still cancels.
    const int key = link.keyboard.takeKey();
    if (key == kEscKey) link.trace.key("Esc");
    if (link.keyboard.lastKey() == kEscKey) {
      outcome = kCancelled;
      break;
    }
    if (tookByte || key != 0) continue;
    if (lineLost(link, port)) {
      outcome = kLineLost;
      break;
    }
    // A packet of known length that has begun arriving, and arrived further since the last
    // wait, comes at the line's pace: its rest is slept through rather than woken for byte by
    // byte. A read that may end at any byte (a stop byte), and a line that has gone quiet,
    // wait on the port. So does the rest of a packet that a whole such sleep left short: the
    // line holds bytes back and hands them over in bursts (an adapter's latency timer, a
    // UART's FIFO), or the sender is late, and a second sleep at the line's pace would most
    // likely miss the last burst by most of its length. For the same reason a sleep that the
    // tick or a key cut short goes on only to the end it had: what the line still holds back
    // says nothing about when the packet ends.
    const long stillNeeded = maxLength - static_cast<long>(buffer.size());
    const bool grew = buffer.size() > takenBeforeLastWait;
    const bool arriving = stopByte == kNoStopByte && grew;
    takenBeforeLastWait = buffer.size();
    // A begun read that may stall ends once the line has been quiet for its ticks.
    if (grew) ticksLeftAtLastByte = ticksLeft;
    const bool mayStall = stallTicks > 0 && !buffer.empty();
    const long ticksToStall = boundariesToStall - (ticksLeftAtLastByte - ticksLeft);
    if (mayStall && ticksToStall <= 0) {
      outcome = kStalled;
      break;
    }
    if (arriving && !sleptAWholePace && stillNeeded > kBytesAwaitedOnThePort) {
      const long pace = paceLeft > 0 ? std::min(paceLeft, stillNeeded - 1) : stillNeeded - 1;
      const long slept = idleWhileBytesArrive(link, port, pace);
      sleptAWholePace = slept >= pace;
      paceLeft = pace - slept;
    } else {
      // Bytes that come while the read waits on the port are where the line is: a sleep after
      // them is reckoned afresh.
      paceLeft = 0;
      idleUntil(link, port, mayStall ? std::min(ticksLeft, ticksToStall) : ticksLeft);
    }
  }
  return outcome;
}

}  // namespace paxlnk
