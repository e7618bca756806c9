#include "protocol/resync.h"

#include "protocol/countdown.h"
#include "protocol/timing.h"

namespace paxlnk {
namespace {

// The tick in which the last byte came has already partly gone, so the quiet of
// kPurgeQuietTicks whole ticks ends at the tick boundary after those.
constexpr long kBoundariesToQuiet = kPurgeQuietTicks + 1;

}  // namespace

void discardUntilQuiet(Link& link, int port) {
  if (link.keyboard.lastKey() == kEscKey) return;
  SerialServices& serial = link.serial;
  Countdown countdown(serial, kResyncTimerSlot, kPurgeLongestTicks);
  // The bad packet's last byte came just before this call.
  long ticksLeftAtLastByte = countdown.ticksLeft();
  for (;;) {
    const long ticksLeft = countdown.ticksLeft();
    if (ticksLeft <= 0) return;
    if (serial.SWGRXCOUNT(port).value_or(0) > 0) {
      serial.SWFLUSHRX(port);
      ticksLeftAtLastByte = ticksLeft;
    } else if (ticksLeftAtLastByte - ticksLeft >= kBoundariesToQuiet) {
      return;
    }
    idle(link, port);
  }
}

}  // namespace paxlnk
