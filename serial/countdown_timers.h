#pragma once

#include <array>
#include <optional>

#include "serial/serial_services.h"
#include "serial/tick_clock.h"

namespace paxlnk {

// The numbered countdown timers, counted on a TickClock. A timer does not need to be serviced:
// it holds the tick at which it runs out, and its count is worked out when asked.
class CountdownTimers {
 public:
  explicit CountdownTimers(const TickClock& clock) : clock_(clock) {}

  // SWCSUCCESSFUL; SWCNOMEMORY when the slot already holds a countdown; SWCINVALIDTIMER for
  // a slot outside 0..kTimerSlots-1.
  int create(int slot, long ticks);
  // Ticks left: one less at each tick boundary after the creation, 0 once run out; 0 for an
  // empty or invalid slot.
  long remaining(int slot) const { return remainingAt(slot, clock_.currentTick()); }
  // The same, for a tick the caller has read.
  long remainingAt(int slot, long tick) const;
  // SWCSUCCESSFUL (also for an empty slot, which stays empty); SWCINVALIDTIMER for an
  // invalid slot.
  int destroy(int slot);

 private:
  static bool validSlot(int slot) { return slot >= 0 && slot < kTimerSlots; }

  const TickClock& clock_;
  std::array<std::optional<long>, kTimerSlots> endTick_{};
};

}  // namespace paxlnk
