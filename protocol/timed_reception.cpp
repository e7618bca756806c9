#include "protocol/timed_reception.h"

#include "protocol/control_bytes.h"
#include "protocol/countdown.h"

namespace paxlnk {

int BUFF2STRIN(Link& link, int port, Bytes& buffer, int maxLength, int stopByte, int seconds) {
  SerialServices& serial = link.serial;
  int outcome = kTimedOut;
  buffer.clear();
  Countdown countdown(serial, kReadTimerSlot, secondsToTicks(seconds));
  for (;;) {
    // The countdown is looked at before the port: once it has run out, no byte is taken,
    // even when bytes are waiting; they stay queued for the next read.
    if (countdown.ticksLeft() <= 0) break;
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
    if (link.keyboard.lastKey() == kEscKey) {
      outcome = kCancelled;
      break;
    }
    if (!tookByte && key == 0) idleUntil(link, port, countdown.ticksLeft());
  }
  return outcome;
}

}  // namespace paxlnk
