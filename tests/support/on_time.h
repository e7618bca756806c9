#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace paxlnk::testing {

// What came later than `limit`, for untilOnTime: "" when it did not.
inline std::string lateness(const std::string& what, double seconds, double limit) {
  if (seconds < limit) return "";
  return what + " at " + std::to_string(seconds) + " s, not before " + std::to_string(limit) + " s";
}
inline std::string lateness(const std::string& what, std::chrono::steady_clock::duration took,
                            std::chrono::steady_clock::duration limit) {
  using Seconds = std::chrono::duration<double>;
  return lateness(what, Seconds(took).count(), Seconds(limit).count());
}

// A case's upper bounds on real time hold only while the machine wakes the program and the
// test promptly, so a try that a busy machine made late is tried again, up to `tries` times
// (fewer for a long case); code late by itself is late in every try. `attempt` asserts what
// holds however late the wake-ups come (never early, the bytes, their order, the outcome) and
// returns what came late ("" when nothing did); a try that failed an assertion is not tried
// again.
inline void untilOnTime(const std::function<std::string()>& attempt, int tries = 10) {
  std::string late;
  for (int i = 0; i < tries; ++i) {
    late = attempt();
    if (late.empty() || ::testing::Test::HasFailure()) return;
  }
  ADD_FAILURE() << late << ", in each of " << tries << " tries";
}

}  // namespace paxlnk::testing
