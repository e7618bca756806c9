#include "protocol/timed_reception.h"

#include <algorithm>

#include "protocol/control_bytes.h"
#include "protocol/countdown.h"
#include "serial/paced_wait.h"

namespace paxlnk {

ReadOutcome BUFF2STRIN(Link& link, int port, Bytes& buffer, int maxLength, StopByte stopByte,
                       int seconds, long stallTicks, bool begun) {
  SerialServices& serial = link.serial;
  ReadOutcome outcome = ReadOutcome::TimedOut;
  buffer.clear();
  Countdown countdown(serial, kReadTimerSlot, secondsToTicks(seconds));
  std::size_t takenBeforeLastWait = 0;
  // On the countdown: when the pass after the last byte taken looked. The tick it fell in has
  // partly gone, so a quiet of whole ticks ends one tick boundary later.
  long ticksLeftAtLastByte = begun ? countdown.ticksLeft() : 0;
  const long boundariesToStall = stallTicks + 1;
  PacedWait pace(!stopByte.has_value());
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
          outcome = ReadOutcome::EotFirst;
          break;
        }
        if (stopByte && byte == *stopByte) {
          outcome = ReadOutcome::StopByteSeen;
          break;
        }
        if (static_cast<long>(buffer.size()) >= maxLength) {
          outcome = ReadOutcome::LengthReached;
          break;
        }
      }
    }
    // At most one key per pass. A key other than Esc becomes the last key and ends an earlier
    // Esc's effect; with no key pending, an Esc taken earlier in the run still cancels.
    const int key = link.keyboard.takeKey();
    if (key == kEscKey) link.trace.key("Esc");
    if (escPressed(link)) {
      outcome = ReadOutcome::Cancelled;
      break;
    }
    if (tookByte || key != 0) continue;
    if (lineLost(link, port)) {
      outcome = ReadOutcome::LineLost;
      break;
    }
    // A packet arriving is slept through at the line's pace, or waited for on the port: the
    // rule is the paced wait's (serial/paced_wait.h).
    const long stillNeeded = maxLength - static_cast<long>(buffer.size());
    const bool grew = buffer.size() > takenBeforeLastWait;
    takenBeforeLastWait = buffer.size();
    // A begun read that may stall ends once the line has been quiet for its ticks.
    if (grew) ticksLeftAtLastByte = ticksLeft;
    const bool mayStall = stallTicks > 0 && (begun || !buffer.empty());
    const long ticksToStall = boundariesToStall - (ticksLeftAtLastByte - ticksLeft);
    if (mayStall && ticksToStall <= 0) {
      outcome = ReadOutcome::Stalled;
      break;
    }
    if (const long byteTimes = pace.byteTimesToSleep(stillNeeded, grew); byteTimes > 0) {
      pace.slept(idleWhileBytesArrive(link, port, byteTimes));
    } else {
      idleUntil(link, port, mayStall ? std::min(ticksLeft, ticksToStall) : ticksLeft);
    }
  }
  return outcome;
}

}  // namespace paxlnk
