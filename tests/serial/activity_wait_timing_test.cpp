// The waits' timing, on the virtual link's clock, where it is exact however busy the machine:
// waitForActivity ends at a byte's arrival or at the next tick, never before;
// waitForActivityUpTo, after a quiet wait, lasts up to the countdown's end; a paced sleep
// (sleepWhileBytesArrive) sleeps through the bytes' times in one wait and ends at the next tick,
// at once while a key or a received byte waits. What only a real line and clock show (no CPU
// while waiting, a byte, a key, a hang-up or a signal waking a real wait) is in
// activity_wait_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "serial/paced_wait.h"
#include "sim/virtual_link/virtual_link.h"
#include "support/virtual_rig.h"

namespace paxlnk::testing {
namespace {

using sim::Micros;
using sim::VirtualClock;

class ActivityWaitTiming : public ::testing::Test {
 protected:
  // Moves the virtual time to `when` (a sleep of the services' own clock).
  void standAt(Micros when) { rig_.line.lineClock().sleepUntil(when * 1000, -1); }
  Micros now() const { return rig_.clock.now(); }
  static Micros tickStart(long tick) { return VirtualClock::startOfTick(tick); }

  sim::VirtualRig rig_;
  SerialServices& serial_ = rig_.services;
};

TEST_F(ActivityWaitTiming, AWaitEndsAtTheBytesArrivalOrAtTheNextTickNeverBefore) {
  standAt(tickStart(3) + 10'000);
  rig_.line.terminalSends("A", now() + 10'000);
  serial_.waitForActivity(0, -1);
  EXPECT_EQ(now(), tickStart(3) + 20'000 + rig_.line.byteTime()) << "at the byte, not before";
  EXPECT_EQ(serial_.SWRXCHAR(0), 'A');

  // Begun anywhere in a tick, even at its last microsecond, a quiet wait ends at the next.
  for (const Micros into :
       {Micros{0}, Micros{1}, Micros{30'000}, tickStart(5) - tickStart(4) - 1}) {
    const long tick = VirtualClock::tickAt(now()) + 1;
    standAt(tickStart(tick) + into);
    serial_.waitForActivity(0, -1);
    EXPECT_EQ(now(), tickStart(tick + 1)) << into << " us into the tick";
  }
  // SWWAIT(0) does not wait at all.
  const Micros before = now();
  serial_.SWWAIT(0);
  EXPECT_EQ(now(), before);
  // A port that is not open still waits for the tick.
  const long tick = VirtualClock::tickAt(now());
  serial_.waitForActivity(5, -1);
  EXPECT_EQ(now(), tickStart(tick + 1));
}

TEST_F(ActivityWaitTiming, ReceivedBytesWaitingOrAKeyEndTheWaitAtOnce) {
  rig_.line.terminalSends("AB");
  standAt(10'000);  // both in
  ASSERT_EQ(serial_.SWRXCHAR(0), 'A');
  serial_.waitForActivity(0, -1);
  EXPECT_EQ(now(), 10'000) << "'B' waits to be taken";
  ASSERT_EQ(serial_.SWRXCHAR(0), 'B');

  rig_.keyboard.press('k', 17'000);
  serial_.waitForActivity(0, sim::ScriptedKeyboard::kDescriptor);
  EXPECT_EQ(now(), 17'000) << "the key's moment";
}

// After one quiet wait, the next lasts up to the countdown's end; a byte ends it at once, and
// after that the first wait is a one-tick wait again.
TEST_F(ActivityWaitTiming, UpToACountdownTheWaitAfterAQuietOneLastsThatLong) {
  standAt(tickStart(2) + 5'000);
  serial_.waitForActivityUpTo(0, -1, 5);
  EXPECT_EQ(now(), tickStart(3)) << "the first: to the next tick only";
  serial_.waitForActivityUpTo(0, -1, 5);
  EXPECT_EQ(now(), tickStart(8)) << "one wait over five tick boundaries";

  rig_.line.terminalSends("A", now() + 20'000);
  serial_.waitForActivityUpTo(0, -1, 100);
  EXPECT_EQ(now(), tickStart(8) + 20'000 + rig_.line.byteTime()) << "the byte ends the long wait";
  EXPECT_EQ(serial_.SWRXCHAR(0), 'A');
  serial_.waitForActivityUpTo(0, -1, 100);
  EXPECT_EQ(now(), tickStart(9)) << "a byte came: the next wait is a tick's";
}

// The terminal's 40 bytes come one after another at 19200 bit/s, the first just taken: the sleep
// lasts the byte times of 38 less a wake-up's lateness, in one wait, and leaves the bytes that
// came meanwhile to be taken in one look.
TEST_F(ActivityWaitTiming, APacedSleepIsOneWaitThroughTheBytesTimes) {
  std::string bytes;
  for (int i = 0; i < 40; ++i) bytes += static_cast<char>('a' + i % 26);
  standAt(tickStart(1));
  rig_.line.terminalSends(bytes);
  serial_.waitForActivity(0, -1);
  ASSERT_EQ(serial_.SWRXCHAR(0), 'a');
  const Micros start = now();
  const long waitsBefore = rig_.line.waits();
  EXPECT_EQ(serial_.sleepWhileBytesArrive(0, -1, 38), 38);
  EXPECT_EQ(rig_.line.waits() - waitsBefore, 1) << "one sleep, not a wake-up a byte";
  const Micros slept = now() - start;
  EXPECT_EQ(slept, 38 * rig_.line.byteTime() - kWakeUpLatenessNanoseconds / 1000);
  EXPECT_GE(serial_.SWGRXCOUNT(0).value_or(0), 36) << "the bytes are there in one look";
}

// A sleep ends at the next tick, with the byte times it slept: as many as fit in what was left
// of the tick, none when the call began in its last byte time.
TEST_F(ActivityWaitTiming, APacedSleepEndsAtTheNextTickWithTheByteTimesThatFitted) {
  const Micros byteTime = rig_.line.byteTime();
  for (const Micros left : {tickStart(3) - tickStart(2), Micros{10'000}, Micros{300}, Micros{1}}) {
    SCOPED_TRACE(std::to_string(left) + " us left of the tick");
    const long tick = VirtualClock::tickAt(now()) + 2;
    standAt(tickStart(tick) - left);
    const long slept = serial_.sleepWhileBytesArrive(0, -1, 100'000);  // 52 s at 19200 bit/s
    EXPECT_EQ(now(), tickStart(tick)) << "never past the next tick";
    EXPECT_GE(slept, left / byteTime - 1);
    EXPECT_LE(slept, left / byteTime + 1);
  }
}

TEST_F(ActivityWaitTiming, APacedSleepIsNoneWhileAKeyOrAReceivedByteWaits) {
  standAt(tickStart(2));
  rig_.keyboard.pressNow('k');
  EXPECT_EQ(serial_.sleepWhileBytesArrive(0, sim::ScriptedKeyboard::kDescriptor, 100), 0);
  EXPECT_EQ(now(), tickStart(2)) << "a key ends it";

  rig_.line.terminalSends("ab");
  standAt(tickStart(2) + 10'000);  // both in
  ASSERT_EQ(serial_.SWRXCHAR(0), 'a');
  const Micros start = now();
  EXPECT_EQ(serial_.sleepWhileBytesArrive(0, -1, 100), 0);
  EXPECT_EQ(now(), start) << "a byte waits to be taken";
  EXPECT_EQ(serial_.SWRXCHAR(0), 'b');
}

}  // namespace
}  // namespace paxlnk::testing
