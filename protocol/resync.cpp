#include "protocol/resync.h"

#include <string>

#include "protocol/countdown.h"
#include "protocol/line_quiet.h"
#include "protocol/timing.h"
#include "protocol/trace_descriptions.h"

namespace paxlnk {
namespace {

// Takes the `count` bytes queued, so that the trace sees them; the flush that follows still
// empties the device as well.
void takeQueued(SerialServices& serial, int port, int count, std::string& taken) {
  for (int i = 0; i < count; ++i) {
    const int byte = serial.SWRXCHAR(port).value_or(SWCQUEUEISEMPTY);
    if (byte < 0) return;
    taken.push_back(static_cast<char>(byte));
  }
}

}  // namespace

void discardUntilQuiet(Link& link, int port) {
  if (link.keyboard.lastKey() == kEscKey) return;
  SerialServices& serial = link.serial;
  // The tick in which the last byte came has already partly gone, so the quiet of whole
  // ticks ends at the tick boundary after those.
  const long boundariesToQuiet = quietTicks(serial.lineTiming(port)) + 1;
  Countdown countdown(serial, kResyncTimerSlot, kPurgeLongestTicks);
  // The bad packet's last byte came just before this call.
  long ticksLeftAtLastByte = countdown.ticksLeft();
  std::string discarded;  // for the trace: what the purge threw away, as one event at its end
  for (;;) {
    const long ticksLeft = countdown.ticksLeft();
    if (ticksLeft <= 0) break;
    const int queued = serial.SWGRXCOUNT(port).value_or(0);
    if (queued > 0) {
      if (link.trace.on()) takeQueued(serial, port, queued, discarded);
      serial.SWFLUSHRX(port);
      ticksLeftAtLastByte = ticksLeft;
    } else if (ticksLeftAtLastByte - ticksLeft >= boundariesToQuiet) {
      break;
    }
    idle(link, port);
  }
  traceStray(link, discarded, "discarded");
}

}  // namespace paxlnk
