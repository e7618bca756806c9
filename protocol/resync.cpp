#include "protocol/resync.h"

#include "protocol/countdown.h"

namespace paxlnk {
namespace {

// Three whole ticks of quiet after the last byte. The tick in which that byte came has
// already partly gone, so the quiet ends at the fourth tick boundary after it.
constexpr long kQuietTicks = 3;
constexpr long kBoundariesToQuiet = kQuietTicks + 1;
constexpr long kLongestDiscardTicks = 182;

}  // namespace

void discardUntilQuiet(Link& link, int port) {
  if (link.keyboard.lastKey() == kEscKey) return;
  SerialServices& serial = link.serial;
  Countdown countdown(serial, kResyncTimerSlot, kLongestDiscardTicks);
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
