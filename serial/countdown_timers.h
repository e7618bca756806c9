#pragma once

#include <array>
#include <optional>

#include "serial/serial_services.h"

namespace paxlnk {

// The numbered countdown timers. A timer does not need to be serviced: it holds the tick at
// which it runs out, and its count is worked out from the tick the caller reads.
class CountdownTimers {
 public:
  // SWCSUCCESSFUL; SWCNOMEMORY when the slot already holds a countdown; SWCINVALIDTIMER for
  // a slot outside 0..kTimerSlots-1. `tick`: the tick running now.
  int create(int slot, long ticks, long tick);
  // Ticks left at `tick`: one less at each tick boundary after the creation, 0 once run out;
  // 0 for an empty or invalid slot.
  long remainingAt(int slot, long tick) const;
  // SWCSUCCESSFUL (also for an empty slot, which stays empty); SWCINVALIDTIMER for an
  // invalid slot.
  int destroy(int slot);

 private:
  static bool validSlot(int slot) { return slot >= 0 && slot < kTimerSlots; }

  std::array<std::optional<long>, kTimerSlots> endTick_{};
};

}  // namespace paxlnk
