#include "protocol/resync.h"

#include "protocol/countdown.h"

namespace paxlnk {
namespace {

constexpr long kQuietTicks = 3;
constexpr long kLongestDiscardTicks = 182;

}  // namespace

void discardUntilQuiet(Link& link, int port) {
  if (link.keyboard.lastKey() == kEscKey) return;
  SerialServices& serial = link.serial;
  Countdown countdown(serial, kResyncTimerSlot, kLongestDiscardTicks);
  long ticksLeftAtLastByte = countdown.ticksLeft();
  for (;;) {
    const long ticksLeft = countdown.ticksLeft();
    if (ticksLeft <= 0 || ticksLeftAtLastByte - ticksLeft >= kQuietTicks) return;
    if (serial.SWGRXCOUNT(port).value_or(0) > 0) {
      serial.SWFLUSHRX(port);
      ticksLeftAtLastByte = ticksLeft;
    }
    idle(link, port);
  }
}

}  // namespace paxlnk
