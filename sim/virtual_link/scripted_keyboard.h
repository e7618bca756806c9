#pragma once

#include <deque>
#include <optional>
#include <utility>

#include "base/keyboard.h"
#include "sim/virtual_link/virtual_clock.h"

namespace paxlnk::sim {

// Keys that become pending at given virtual times, taken one at a time like typed keys.
//
// Like the terminal keyboard, it offers its (made-up) descriptor to at most one wait per
// tick: a loop that does not take a pending key is woken once per tick, never spun.
class ScriptedKeyboard final : public Keyboard {
 public:
  static constexpr int kDescriptor = 1000;

  explicit ScriptedKeyboard(const VirtualClock& clock) : clock_(clock) {}

  // The key is pending from `at` on (keys pressed for the same time keep their order).
  void press(int key, Micros at);
  void pressNow(int key) { press(key, clock_.now()); }

  // When the next key not yet taken becomes pending (possibly already past).
  std::optional<Micros> nextKeyTime() const;
  std::size_t keysLeft() const { return keys_.size(); }

  int pollFd() const override;

 protected:
  int nextPendingKey() override;

 private:
  const VirtualClock& clock_;
  std::deque<std::pair<Micros, int>> keys_;  // in time order
  mutable std::optional<long> lastOfferTick_;
};

}  // namespace paxlnk::sim
