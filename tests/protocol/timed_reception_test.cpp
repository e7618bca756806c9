// BUFF2STRIN on the simulated link: which byte ends a read, what stays queued, the countdown,
// the Esc key that stays in force, and the waits while a packet comes byte by byte or in
// bursts.
#include "protocol/timed_reception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "protocol/control_bytes.h"
#include "serial/paced_wait.h"
#include "support/virtual_rig.h"

namespace paxlnk {
namespace {

using sim::VirtualClock;

class TimedReception : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_FALSE(rig.serial.timerRunning(1));
    EXPECT_EQ(rig.serial.timerConflicts(), 0);
  }

  ReadOutcome read(int maxLength, StopByte stopByte) {
    return BUFF2STRIN(rig.link, 0, buffer, maxLength, stopByte, 10);
  }
  // What the next read finds: every byte still queued or on its way.
  Bytes rest() {
    Bytes more;
    BUFF2STRIN(rig.link, 0, more, 4096, kNoStopByte, 10);
    return more;
  }

  sim::VirtualRig rig;
  Bytes buffer;
};

TEST_F(TimedReception, EndsAtTheFirstRuleThatApplies) {
  struct Case {
    const char* what;
    Bytes arriving;
    int maxLength;
    StopByte stopByte;
    ReadOutcome outcome;
    Bytes taken;
    Bytes left;
  } cases[] = {
      {"stop byte",
       "ab\x01"
       "cd",
       100, SOH, ReadOutcome::StopByteSeen, "ab\x01", "cd"},
      {"length", "abcdef", 4, kNoStopByte, ReadOutcome::LengthReached, "abcd", "ef"},
      {"EOT first", "\x04xy", 132, kNoStopByte, ReadOutcome::EotFirst, "\x04", "xy"},
      {"EOT first wins over stop byte and length", "\x04", 1, EOT, ReadOutcome::EotFirst, "\x04",
       ""},
      {"EOT later is data",
       "a\x04"
       "b",
       3, kNoStopByte, ReadOutcome::LengthReached,
       "a\x04"
       "b",
       ""},
      {"stop byte wins over length", "ab\x15", 3, NAK, ReadOutcome::StopByteSeen, "ab\x15", ""},
      {"no stop byte: 255 and 0 are data", Bytes("\xFF\0\xFF", 3), 3, kNoStopByte,
       ReadOutcome::LengthReached, Bytes("\xFF\0\xFF", 3), ""},
      {"maxLength 0 takes one byte", "xy", 0, kNoStopByte, ReadOutcome::LengthReached, "x", "y"},
      {"negative maxLength takes one byte", "xy", -5, kNoStopByte, ReadOutcome::LengthReached, "x",
       "y"},
      {"ten bytes, then silence", "0123456789", 100, kNoStopByte, ReadOutcome::TimedOut,
       "0123456789", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig.line.terminalSends(c.arriving);
    EXPECT_EQ(read(c.maxLength, c.stopByte), c.outcome);
    EXPECT_EQ(buffer, c.taken);
    EXPECT_EQ(rest(), c.left);
  }
}

// A packet that comes byte by byte at the line's pace: the read sleeps through its rest and
// wakes a few times a packet (plus once a tick for a packet longer than a tick) instead of
// once a byte, yet it ends the moment the last byte is in, and no byte that has come waits
// more than a tick to be taken.
TEST_F(TimedReception, APacketComingByteByByteIsTakenWithFewWakeUpsAndNoDelay) {
  struct Case {
    long speed;
    int length;
  } cases[] = {{115200, 85}, {19200, 13}, {19200, 132}, {1200, 85}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.speed) + " bit/s, " + std::to_string(c.length) + " bytes");
    sim::VirtualRig paced;
    ASSERT_EQ(paced.serial.SWSETUART(0, c.speed, 0, 8, 1), SWCSUCCESSFUL);
    const Bytes packet(static_cast<std::size_t>(c.length), 'p');
    paced.line.terminalSends(packet, VirtualClock::seconds(0.02));

    int waits = 0;
    std::size_t taken = 0;
    sim::Micros longestUntaken = 0;  // from a byte's arrival to the pass that takes it
    paced.serial.setServiceHook([&](std::string_view operation, long) {
      if (testing::isWait(operation)) ++waits;
      if (operation != "SWRXCHAR") return;
      const sim::Micros cameAt = paced.line.transcript()[taken++].time;
      longestUntaken = std::max(longestUntaken, paced.clock.now() - cameAt);
    });
    Bytes got;
    EXPECT_EQ(BUFF2STRIN(paced.link, 0, got, c.length, kNoStopByte, 10),
              ReadOutcome::LengthReached);
    paced.serial.setServiceHook(nullptr);
    EXPECT_EQ(got, packet);
    EXPECT_EQ(paced.clock.now(), paced.line.transcript().back().time)
        << "the read ends as the last byte comes";
    const sim::Micros onTheLine = c.length * paced.line.byteTime();
    const sim::Micros tick = VirtualClock::startOfTick(1);
    // The paced sleep ends 150 us early, and the bytes due in that time wake the read.
    const sim::Micros early = kWakeUpLatenessNanoseconds / 1000 / paced.line.byteTime() + 1;
    EXPECT_LE(waits, 3 + early + onTheLine / tick + 1) << "not a wake-up a byte";
    EXPECT_LE(longestUntaken, tick);
  }
}

// A packet that a USB adapter hands over in bursts, what it holds each time its latency timer
// expires: the sleep at the line's pace finds part of the packet still held, and the read then
// waits on the port, so that it ends the moment the last burst is in instead of sleeping at the
// line's pace into it; a tick in the middle of the sleep changes nothing. Whatever the packet's
// phase against the timer, it takes a wake-up a burst at most.
TEST_F(TimedReception, APacketHandedOverInBurstsEndsAsTheLastBurstComes) {
  const sim::Micros tick = VirtualClock::startOfTick(1);
  struct Case {
    sim::Micros hold;
    int length;
    sim::Micros from;  // the packet starts here, plus the phase
  } cases[] = {{1'000, 85, 20'000},        {1'000, 133, 20'000},      {1'000, 13, 20'000},
               {2'000, 85, 20'000},        {4'000, 133, 20'000},      {1'000, 85, tick - 4'000},
               {1'000, 133, tick - 4'000}, {2'000, 133, tick - 9'000}};
  for (const Case& c : cases) {
    for (sim::Micros phase = 0; phase < c.hold; phase += c.hold / 8) {
      SCOPED_TRACE(std::to_string(c.hold) + " us hold, " + std::to_string(c.length) +
                   " bytes, starting at " + std::to_string(c.from + phase) + " us");
      sim::VirtualRig adapter;
      ASSERT_EQ(adapter.serial.SWSETUART(0, 115200, 0, 8, 1), SWCSUCCESSFUL);
      adapter.line.handOverAs(sim::Handover::adapter(c.hold));
      const Bytes packet(static_cast<std::size_t>(c.length), 'b');
      const sim::Micros start = c.from + phase;
      adapter.line.terminalSends(packet, start);

      int waits = 0;
      adapter.serial.setServiceHook([&](std::string_view operation, long) {
        if (testing::isWait(operation)) ++waits;
      });
      Bytes got;
      EXPECT_EQ(BUFF2STRIN(adapter.link, 0, got, c.length, kNoStopByte, 10),
                ReadOutcome::LengthReached);
      adapter.serial.setServiceHook(nullptr);
      EXPECT_EQ(got, packet);
      // A tick that cuts the sleep short may make it end up to a byte time later.
      const sim::Micros lastBurst = adapter.line.transcript().back().time;
      EXPECT_GE(adapter.clock.now(), lastBurst);
      EXPECT_LE(adapter.clock.now(), lastBurst + adapter.line.byteTime())
          << "the read ends as the last burst comes";
      const sim::Micros onTheLine = c.length * adapter.line.byteTime();
      EXPECT_LE(waits, 2 + onTheLine / c.hold + 3) << "not more than a wake-up a burst";
    }
  }
}

// While it sleeps through a packet's rest, Esc still ends the read when it is pressed (by the
// next byte's pass at the latest), and a packet that stops short still times out on the
// countdown's last tick.
TEST_F(TimedReception, SleepingThroughAPacketEscAndTheCountdownStillEndTheRead) {
  const Bytes start(40, 's');  // of an 85-byte packet, at 1200 bit/s (8.3 ms a byte)
  struct Case {
    const char* what;
    std::optional<sim::Micros> escAt;
    ReadOutcome outcome;
    sim::Micros endsAt;
    sim::Micros lateness;
  } cases[] = {
      {"Esc in the middle", VirtualClock::seconds(0.2), ReadOutcome::Cancelled,
       VirtualClock::seconds(0.2), 8'334},
      {"silence after 40 bytes", std::nullopt, ReadOutcome::TimedOut,
       VirtualClock::startOfTick(182), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::VirtualRig paced;
    ASSERT_EQ(paced.serial.SWSETUART(0, 1200, 0, 8, 1), SWCSUCCESSFUL);
    paced.line.terminalSends(start);
    if (c.escAt) paced.keyboard.press(kEscKey, *c.escAt);
    Bytes got;
    EXPECT_EQ(BUFF2STRIN(paced.link, 0, got, 85, kNoStopByte, 10), c.outcome);
    EXPECT_GE(paced.clock.now(), c.endsAt);
    EXPECT_LE(paced.clock.now(), c.endsAt + c.lateness);
  }
}

TEST_F(TimedReception, SilenceTimesOutAfter182TicksWithoutSpinning) {
  int waits = 0;
  rig.serial.setServiceHook([&](std::string_view operation, long) {
    if (testing::isWait(operation)) ++waits;
  });
  EXPECT_EQ(read(0, kNoStopByte),
            ReadOutcome::TimedOut);  // maxLength 0 never ends on an empty buffer
  EXPECT_EQ(buffer, "");
  EXPECT_EQ(rig.clock.tick(), 182);
  // The first wait ends at the next tick; the quiet ones after it last 18 ticks each (a
  // wake-up a second), the last up to the countdown's end: ticks 1, 19, ..., 181, 182.
  EXPECT_EQ(waits, 12);
}

TEST_F(TimedReception, ByteWaitingWhenTheCountdownRunsOutIsLeftForTheNextRead) {
  // The byte has fully arrived exactly when tick 182 begins, when the countdown reads 0.
  rig.line.terminalSends("z", VirtualClock::startOfTick(182) - rig.line.byteTime());
  EXPECT_EQ(read(1, kNoStopByte), ReadOutcome::TimedOut);
  EXPECT_EQ(buffer, "");
  EXPECT_EQ(rig.serial.SWGRXCOUNT(0), 1);
  EXPECT_EQ(read(1, kNoStopByte), ReadOutcome::LengthReached);
  EXPECT_EQ(buffer, "z");
}

TEST_F(TimedReception, EscCancelsAndLeavesUntakenBytesQueued) {
  rig.line.terminalSends("ab");
  rig.line.terminalSends("cd", VirtualClock::seconds(3));
  rig.keyboard.press(kEscKey, VirtualClock::seconds(1));
  EXPECT_EQ(read(100, kNoStopByte), ReadOutcome::Cancelled);
  EXPECT_EQ(buffer, "ab");
  EXPECT_LT(rig.clock.now(), VirtualClock::seconds(1.1));
  rig.keyboard.press('a', 0);  // ends the Esc's effect for the look at what is left
  EXPECT_EQ(rest(), "cd");
}

TEST_F(TimedReception, EscStaysInForceForLaterReads) {
  rig.keyboard.pressNow(kEscKey);
  EXPECT_EQ(read(100, kNoStopByte), ReadOutcome::Cancelled);
  // Each later read ends on its first pass, having taken at most one byte; when that byte
  // completes the read, its outcome stands.
  struct Case {
    Bytes queued;
    int maxLength;
    StopByte stopByte;
    ReadOutcome outcome;
    Bytes taken;
  } cases[] = {
      {"", 100, kNoStopByte, ReadOutcome::Cancelled, ""},
      {"xyz", 100, kNoStopByte, ReadOutcome::Cancelled, "x"},
      {"xyz", 1, kNoStopByte, ReadOutcome::LengthReached, "x"},
      {"\x04yz", 100, kNoStopByte, ReadOutcome::EotFirst, "\x04"},
      {"\x15yz", 100, NAK, ReadOutcome::StopByteSeen, "\x15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queued);
    rig.serial.SWFLUSHRX(0);
    rig.line.terminalSends(c.queued);
    rig.serial.SWWAIT(1);
    const sim::Micros start = rig.clock.now();
    EXPECT_EQ(read(c.maxLength, c.stopByte), c.outcome);
    EXPECT_EQ(buffer, c.taken);
    EXPECT_EQ(rig.clock.now(), start);
  }
}

TEST_F(TimedReception, AnotherKeyEndsTheEsc) {
  rig.keyboard.pressNow(kEscKey);
  EXPECT_EQ(read(100, kNoStopByte), ReadOutcome::Cancelled);
  rig.keyboard.pressNow('q');
  rig.line.terminalSends("abc", VirtualClock::seconds(2));
  EXPECT_EQ(read(3, kNoStopByte), ReadOutcome::LengthReached);
  EXPECT_EQ(buffer, "abc");
  EXPECT_EQ(rig.keyboard.lastKey(), 'q');
}

TEST_F(TimedReception, ByteThatCompletesTheReadWinsOverAPendingEsc) {
  rig.line.terminalSends("k");
  rig.serial.SWWAIT(1);
  rig.keyboard.pressNow(kEscKey);
  EXPECT_EQ(read(1, kNoStopByte), ReadOutcome::LengthReached);
  EXPECT_EQ(rig.keyboard.keysLeft(), 1u);  // not looked at on that pass
}

TEST_F(TimedReception, OtherKeysAreTakenAndLost) {
  for (int key : {'a', 'b', 'c'}) rig.keyboard.pressNow(key);
  rig.line.terminalSends("12", VirtualClock::seconds(1));
  EXPECT_EQ(read(2, kNoStopByte), ReadOutcome::LengthReached);
  EXPECT_EQ(rig.keyboard.keysLeft(), 0u);
  EXPECT_EQ(rig.keyboard.lastKey(), 'c');
}

}  // namespace
}  // namespace paxlnk
