// A stop waits for the ports' threads until a deadline: one that ends is joined, one whose
// work ignores the stop is left behind and named, and the wait ends at the deadline.
#include "station/port_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace paxlnk {
namespace {

using namespace std::chrono;

TEST(PortThreads, AStopWaitsForThePortsUntilTheDeadlineOnlyAndNamesThoseLeftBehind) {
  // What the stuck thread uses outlives the test's frame, as the station's process outlives
  // a port left behind.
  struct Stuck {
    std::atomic<bool> release{false};
    std::atomic<bool> ended{false};
  };
  const auto stuck = std::make_shared<Stuck>();
  std::atomic<bool> stop{false};
  std::atomic<bool> heard{false};

  PortThreads threads;
  threads.start([&] {  // hears the stop
    while (!stop) std::this_thread::sleep_for(milliseconds(1));
    heard = true;
  });
  threads.start([stuck] {  // its work ignores the stop
    while (!stuck->release) std::this_thread::sleep_for(milliseconds(1));
    stuck->ended = true;
  });
  threads.start([] {});  // ended long before the stop

  stop = true;
  const auto asked = steady_clock::now();
  const std::vector<std::size_t> late = threads.joinBy(asked + milliseconds(300));
  const auto waited = steady_clock::now() - asked;

  EXPECT_EQ(late, std::vector<std::size_t>{1});
  EXPECT_TRUE(heard);  // joined: it had ended
  EXPECT_FALSE(stuck->ended);
  EXPECT_GE(waited, milliseconds(300));
  EXPECT_LT(waited, seconds(3));  // the deadline, not the stuck thread, ended the wait
  stuck->release = true;
  for (const auto limit = steady_clock::now() + seconds(30);
       !stuck->ended && steady_clock::now() < limit;) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_TRUE(stuck->ended);  // a detached thread still ends cleanly
}

TEST(PortThreads, PortsThatEndAtOnceAreJoinedWithoutWaitingForTheDeadline) {
  PortThreads threads;
  for (int i = 0; i < 4; ++i) threads.start([] {});
  const auto asked = steady_clock::now();
  EXPECT_TRUE(threads.joinBy(asked + seconds(60)).empty());
  EXPECT_LT(steady_clock::now() - asked, seconds(30));
}

}  // namespace
}  // namespace paxlnk
