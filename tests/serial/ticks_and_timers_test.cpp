// The 18.2 Hz tick clock, the countdown timers and SWWAIT.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include "base/monotonic_time.h"
#include "base/pc_ticks.h"
#include "base/stop_request.h"
#include "port_fixture.h"
#include "serial/machine_services.h"

namespace paxlnk::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr auto kTick = std::chrono::microseconds(54945);  // 1 / 18.2 s
// Room for a loaded machine (the suite runs in parallel); lower bounds get none.
constexpr auto kLateness = milliseconds(40);

// A clock that stands where it is put.
class StandingClock final : public LineClock {
 public:
  std::int64_t now() const override { return now_; }
  void sleepUntil(std::int64_t when, int) override { now_ = std::max(now_, when); }
  void set(std::int64_t when) { now_ = when; }

 private:
  std::int64_t now_ = 0;
};

TEST(TickClockTest, TicksBeginEveryTenEighteenPointTwoSecondsExactly) {
  EXPECT_EQ(LineClock::startOfTick(182), 10'000'000'000);
  EXPECT_EQ(LineClock::startOfTick(1), 54'945'055);
  StandingClock clock;
  EXPECT_EQ(clock.currentTick(), 0);
  for (long tick : {1L, 2L, 3L, 91L, 181L, 182L, 183L, 1'000'003L, 570'000'000L}) {
    const std::int64_t start = LineClock::startOfTick(tick);
    clock.set(start);
    EXPECT_EQ(clock.currentTick(), tick) << tick;
    clock.set(start - 1);
    EXPECT_EQ(clock.currentTick(), tick - 1) << tick;
  }
}

// The countdown is worked out from the monotonic clock's ticks, so each look is checked against
// the ticks before and after it, however late a loaded machine lets the loop run.
TEST(CountdownTimerTest, CountsDownOncePerTickFromTheNextBoundary) {
  MachineServices machine;
  PortServices& serial = machine.serial;
  const auto tickNow = [] { return ticksIn(monotonicNanoseconds(), kNanosecondsPerSecond); };
  const long created = tickNow();
  ASSERT_EQ(serial.SWCRTTIMER(1, 4), SWCSUCCESSFUL);
  const long createdBy = tickNow();
  // The tick it is created in counts as the first, whole or not.
  const auto left = [](long ticksSince) { return std::clamp(4 - ticksSince, 0L, 4L); };
  const auto start = steady_clock::now();
  long value = 4;
  while (value > 0 && steady_clock::now() - start < milliseconds(5000)) {
    std::this_thread::sleep_for(milliseconds(1));
    const long before = tickNow();
    value = serial.SWGTIMER(1);
    const long after = tickNow();
    EXPECT_LE(value, left(before - createdBy)) << "counted down late";
    EXPECT_GE(value, left(after - created)) << "counted down early";
  }
  EXPECT_EQ(value, 0);
  EXPECT_GE(tickNow() - created, 4) << "four tick boundaries passed";
  EXPECT_EQ(serial.SWGTIMER(1), 0) << "stays at 0 once run out";
}

// A polling loop that takes bytes already read ahead makes no system call for them; the
// countdown it looks at on every pass still moves with the clock, so a run of such passes
// that spans a tick boundary sees the boundary.
using CountdownWhileTakingTest = PtyPortTest;

TEST_F(CountdownWhileTakingTest, TheCountdownMovesWhileReadAheadBytesAreTaken) {
  pty_.send({'a', 'b', 'c', 'd'});
  ASSERT_EQ(takeFromPort(1), Bytes{'a'});  // the rest is read ahead now
  ASSERT_EQ(serial_.SWCRTTIMER(1, 100), SWCSUCCESSFUL);
  for (std::uint8_t expected : {'b', 'c', 'd'}) {
    const long before = serial_.SWGTIMER(1);
    std::this_thread::sleep_for(kTick + milliseconds(5));  // not a wait of the services
    EXPECT_EQ(serial_.SWRXCHAR(0), expected);
    EXPECT_LT(serial_.SWGTIMER(1), before) << "a tick boundary passed";
  }
  EXPECT_EQ(serial_.SWDSYTIMER(1), SWCSUCCESSFUL);
}

TEST(CountdownTimerTest, SlotsAreCreatedOnceAndDestroyed) {
  MachineServices machine;
  PortServices& serial = machine.serial;
  EXPECT_EQ(serial.SWGTIMER(1), 0) << "empty slot";
  EXPECT_EQ(serial.SWCRTTIMER(1, 182), SWCSUCCESSFUL);
  EXPECT_EQ(serial.SWCRTTIMER(1, 182), SWCNOMEMORY);
  EXPECT_GE(serial.SWGTIMER(1), 181);
  EXPECT_EQ(serial.SWCRTTIMER(2, 10), SWCSUCCESSFUL) << "slots are independent";
  EXPECT_EQ(serial.SWDSYTIMER(1), SWCSUCCESSFUL);
  EXPECT_EQ(serial.SWGTIMER(1), 0);
  EXPECT_GE(serial.SWGTIMER(2), 9);
  EXPECT_EQ(serial.SWCRTTIMER(1, 5), SWCSUCCESSFUL);
  EXPECT_GE(serial.SWGTIMER(1), 4);
  EXPECT_LE(serial.SWGTIMER(1), 5);

  for (int slot : {-1, kTimerSlots}) {
    EXPECT_EQ(serial.SWCRTTIMER(slot, 5), SWCINVALIDTIMER) << slot;
    EXPECT_EQ(serial.SWGTIMER(slot), 0) << slot;
    EXPECT_EQ(serial.SWDSYTIMER(slot), SWCINVALIDTIMER) << slot;
  }
}

// The ticks are fixed on the monotonic clock, so a wait is measured against the boundaries it
// must end on, not against when a loaded machine let the test run.
std::int64_t endOfWait(PortServices& serial, int ticks, long& tickAtCall) {
  tickAtCall = ticksIn(monotonicNanoseconds(), kNanosecondsPerSecond);
  serial.SWWAIT(ticks);
  return monotonicNanoseconds();
}

// A wait ends at the boundary it must end on, never before; after it only by a wake-up's
// lateness, tried again while a loaded machine wakes the waiter later than kLateness (a wait of
// a tick too many is late every time).
TEST(SwwaitTest, WaitsThatManyTickBoundaries) {
  MachineServices machine;
  PortServices& serial = machine.serial;
  const auto lateness = std::chrono::nanoseconds(kLateness).count();
  for (const auto pause : {milliseconds(0), milliseconds(30)}) {  // at a boundary, inside a tick
    std::int64_t late = 0;
    for (int attempt = 1; attempt <= 10; ++attempt) {
      serial.SWWAIT(1);
      std::this_thread::sleep_for(pause);
      long tick = 0;
      const std::int64_t end = endOfWait(serial, 2, tick);
      // The tick it is called in counts as the first, whole or not.
      const std::int64_t boundary = tickStart(tick + 2, kNanosecondsPerSecond);
      EXPECT_GE(end, boundary) << "pause " << pause.count();
      late = end - boundary;
      if (late <= lateness) break;
    }
    EXPECT_LE(late, lateness) << "pause " << pause.count();
  }
}

// As in the program: the signal's handler requests the stop, and the signal interrupts the
// sleep, however long a piece SWWAIT sleeps in.
void requestStopOnSignal(int) {
  requestStop(SIGTERM);
}

TEST(SwwaitTest, StopSignalEndsALongWaitAtOnce) {
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = requestStopOnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART, like the program's handlers
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  MachineServices machine;
  PortServices& serial = machine.serial;
  const pthread_t waiter = pthread_self();
  std::thread stopper([waiter] {
    std::this_thread::sleep_for(milliseconds(30));
    pthread_kill(waiter, SIGUSR1);
  });
  const auto start = steady_clock::now();
  int signalSeen = 0;
  try {
    serial.SWWAIT(182);
  } catch (const StopRequested& stop) {
    signalSeen = stop.signalNumber;
  }
  const auto elapsed = steady_clock::now() - start;
  stopper.join();
  clearStopRequest();
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(signalSeen, SIGTERM);
  EXPECT_LT(elapsed, milliseconds(2000)) << "of a ten-second wait";
}

}  // namespace
}  // namespace paxlnk::testing
