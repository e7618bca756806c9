/*
 * Stores the tick at which each slot's countdown ends, so the count left is a subtraction on
 * asking.
 */
#include "serial/countdown_timers.h"

namespace paxlnk {

int CountdownTimers::create(int slot, long ticks, long tick) {
  if (!validSlot(slot)) return SWCINVALIDTIMER;
  // A countdown that has run out still holds its slot until destroy().
  if (endTick_[slot].has_value()) return SWCNOMEMORY;
  endTick_[slot] = tick + ticks;
  return SWCSUCCESSFUL;
}

long CountdownTimers::remainingAt(int slot, long tick) const {
  if (!validSlot(slot) || !endTick_[slot].has_value()) return 0;
  long left = *endTick_[slot] - tick;
  return left > 0 ? left : 0;
}

int CountdownTimers::destroy(int slot) {
  if (!validSlot(slot)) return SWCINVALIDTIMER;
  endTick_[slot].reset();
  return SWCSUCCESSFUL;
}

}  // namespace paxlnk
