/*
 * Holds keys sorted by time and hands out the front one once the clock has reached it.
 */
#include "sim/virtual_link/scripted_keyboard.h"

#include <algorithm>

namespace paxlnk::sim {

void ScriptedKeyboard::press(int key, Micros at) {
  // The first key strictly later than `at`: with keys at 100 and 200, another for 100 goes between
  // them.
  auto later = std::upper_bound(keys_.begin(), keys_.end(), at,
                                [](Micros time, const auto& entry) { return time < entry.first; });
  keys_.insert(later, {at, key});
}

std::optional<Micros> ScriptedKeyboard::nextKeyTime() const {
  if (keys_.empty()) return std::nullopt;
  return keys_.front().first;
}

int ScriptedKeyboard::pollFd() const {
  const long tick = clock_.tick();
  if (lastOfferTick_ == tick) return -1;
  lastOfferTick_ = tick;
  return kDescriptor;
}

int ScriptedKeyboard::nextPendingKey() {
  // 0 means no key is pending yet.
  if (keys_.empty() || keys_.front().first > clock_.now()) return 0;
  const int key = keys_.front().second;
  keys_.pop_front();
  return key;
}

}  // namespace paxlnk::sim
