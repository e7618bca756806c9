/*
 * Tells a closing EOT from a corrupted byte by polling the receive queue against one countdown:
 * the first byte that is not an EOT settles it as noise, and a countdown that runs out settles it
 * as the end.
 */
#include "protocol/end_of_transfer.h"

#include "protocol/control_bytes.h"
#include "protocol/countdown.h"
#include "protocol/trace_descriptions.h"
#include "serial/line_rules.h"

namespace paxlnk {
bool isEndOfTransfer(Link& link, int port) {
  SerialServices& serial = link.serial;
  // Started once and not renewed by further EOTs, so a run of them cannot prolong the look.
  Countdown countdown(serial, kReadTimerSlot, endOfTransferTicks(serial.lineTiming(port)));
  while (countdown.ticksLeft() > 0) {
    if (serial.SWGRXCOUNT(port).value_or(0) > 0) {
      const int byte = serial.SWRXCHAR(port).value_or(SWCQUEUEISEMPTY);
      if (byte >= 0) {
        const char taken = static_cast<char>(byte);
        traceBytes(link.trace, LineDirection::Received, std::string_view(&taken, 1), [&] {
          return byte == EOT ? std::string("EOT") : "stray byte behind the EOT: line noise";
        });
      }
      if (byte >= 0 && byte != EOT) return false;
      continue;
    }
    idle(link, port);
  }
  return true;
}

}  // namespace paxlnk
