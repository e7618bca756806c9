#include "protocol/resync.h"

#include <algorithm>
#include <string>

#include "protocol/countdown.h"
#include "protocol/timing.h"
#include "protocol/trace_descriptions.h"
#include "serial/line_rules.h"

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

void discardUntilQuiet(Link& link, int port, PurgeHold hold) {
  if (escPressed(link)) return;
  SerialServices& serial = link.serial;
  // The tick in which the last byte came has already partly gone, so the quiet of whole
  // ticks ends at the tick boundary after those.
  const long boundariesToQuiet = quietTicks(serial.lineTiming(port)) + 1;
  const long longest = hold.atLeastTicks + hold.answerAwaitedTicks + kPurgeLongestTicks;
  Countdown countdown(serial, kResyncTimerSlot, longest);
  // Ticks gone since the purge began, when the last byte came (the bad packet's last byte came
  // just before this call) and when the purge may end at the earliest.
  const auto elapsed = [&] { return longest - countdown.ticksLeft(); };
  long lastByteAt = 0;
  bool answerCame = false;  // a byte after the least time
  std::string discarded;    // for the trace: what the purge threw away, as one event at its end
  for (;;) {
    const long now = elapsed();
    if (now >= longest) break;
    const int queued = serial.SWGRXCOUNT(port).value_or(0);
    if (queued > 0) {
      if (link.trace.on()) takeQueued(serial, port, queued, discarded);
      serial.SWFLUSHRX(port);
      lastByteAt = now;
      answerCame = answerCame || now >= hold.atLeastTicks;
      continue;
    }
    // The quiet counts from the later of the last byte and the end of the least time; while
    // an answer is awaited and has not come, the purge ends only when the wait for it does.
    const long quietFrom = std::max(lastByteAt, hold.atLeastTicks);
    long endAt = quietFrom + boundariesToQuiet;
    if (hold.answerAwaitedTicks > 0 && !answerCame) {
      endAt = std::max(endAt, hold.atLeastTicks + hold.answerAwaitedTicks);
    }
    if (now >= endAt) break;
    // Quiet stretches are slept through towards the moment that can end the purge.
    idleUntil(link, port, endAt - now);
  }
  traceStray(link, discarded, "discarded");
}

}  // namespace paxlnk
