// waitForActivity: prompt on input, at most one tick otherwise (up to a countdown's end after a
// quiet wait, with waitForActivityUpTo), and no CPU while it waits. sleepWhileBytesArrive: a
// sleep through the rest of a packet that the bytes themselves do not wake. A line whose far
// side closed is reported by the wait that finds it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include "base/stop_request.h"
#include "port_fixture.h"
#include "serial/paced_wait.h"

namespace paxlnk::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr auto kTick = std::chrono::microseconds(54945);
constexpr auto kLateness = milliseconds(40);

std::chrono::microseconds threadCpuTime() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

class ActivityWaitTest : public PtyPortTest {
 protected:
  // Passes of an idle polling loop (a look at the port, then a wait) over `duration`.
  int idlePasses(milliseconds duration, int extraFd = -1) {
    int passes = 0;
    const auto end = steady_clock::now() + duration;
    while (steady_clock::now() < end) {
      serial_.SWRXEMPTY(0);
      serial_.waitForActivity(0, extraFd);
      ++passes;
    }
    return passes;
  }
};

TEST_F(ActivityWaitTest, ReturnsWhenAByteArrives) {
  serial_.SWWAIT(1);  // at the start of a tick: the byte comes well before its end
  steady_clock::time_point sentAt;
  std::thread terminal([&] {
    std::this_thread::sleep_for(milliseconds(10));
    sentAt = steady_clock::now();
    pty_.send({'A'});
  });
  serial_.waitForActivity(0, -1);
  const auto returnedAt = steady_clock::now();
  terminal.join();
  EXPECT_EQ(serial_.SWRXCHAR(0), 'A') << "returned before the byte came";
  EXPECT_LT(returnedAt - sentAt, milliseconds(15));
}

TEST_F(ActivityWaitTest, ReturnsAtOnceWhileReceivedBytesWait) {
  pty_.send({'A', 'B'});
  ASSERT_EQ(takeFromPort(1), Bytes{'A'});
  const auto start = steady_clock::now();
  serial_.waitForActivity(0, -1);
  EXPECT_LT(steady_clock::now() - start, milliseconds(5));
}

TEST_F(ActivityWaitTest, WithNothingArrivingEndsAtTheNextTickNeverBefore) {
  ASSERT_EQ(serial_.SWCRTTIMER(0, 1000), SWCSUCCESSFUL);  // shows the ticks passing
  for (int round = 0; round < 3; ++round) {
    const long before = serial_.SWGTIMER(0);
    const auto start = steady_clock::now();
    serial_.waitForActivity(0, -1);
    EXPECT_EQ(serial_.SWGTIMER(0), before - 1) << "exactly one tick boundary passed";
    EXPECT_LE(steady_clock::now() - start, kTick + kLateness);
  }
}

TEST_F(ActivityWaitTest, IdleWaitingCostsAlmostNoCpu) {
  const auto cpuBefore = threadCpuTime();
  const int passes = idlePasses(milliseconds(1000));
  const auto cpu = threadCpuTime() - cpuBefore;
  EXPECT_LE(passes, 20) << "about one wake-up per tick";
  EXPECT_GE(passes, 17);
  EXPECT_LT(cpu, milliseconds(10)) << "under 1% of a core";
}

// A countdown's wait: after one quiet wait, the next lasts up to the countdown's end; a byte
// ends it at once, and after that the first wait is a one-tick wait again.
TEST_F(ActivityWaitTest, UpToACountdownTheWaitAfterAQuietOneLastsThatLong) {
  ASSERT_EQ(serial_.SWCRTTIMER(0, 1000), SWCSUCCESSFUL);  // shows the ticks passing
  serial_.SWRXEMPTY(0);
  serial_.waitForActivityUpTo(0, -1, 5);  // the first: to the next tick only
  long before = serial_.SWGTIMER(0);
  auto start = steady_clock::now();
  serial_.waitForActivityUpTo(0, -1, 5);
  EXPECT_EQ(serial_.SWGTIMER(0), before - 5) << "one wait over five tick boundaries";
  EXPECT_LE(steady_clock::now() - start, 5 * kTick + kLateness);

  std::thread terminal([&] {
    std::this_thread::sleep_for(milliseconds(20));
    pty_.send({'A'});
  });
  start = steady_clock::now();
  serial_.waitForActivityUpTo(0, -1, 100);
  const auto woke = steady_clock::now() - start;
  terminal.join();
  EXPECT_LT(woke, milliseconds(20) + milliseconds(15)) << "the byte ends the long wait";
  EXPECT_EQ(serial_.SWRXCHAR(0), 'A');

  before = serial_.SWGTIMER(0);
  serial_.waitForActivityUpTo(0, -1, 100);
  EXPECT_EQ(serial_.SWGTIMER(0), before - 1) << "a byte came: the next wait is a tick's";
}

TEST_F(ActivityWaitTest, ExtraDescriptorWakesItAndItsEndDoesNotSpin) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  UniqueFd readEnd(pipeEnds[0]);
  UniqueFd writeEnd(pipeEnds[1]);
  ASSERT_EQ(::write(writeEnd.get(), "k", 1), 1);
  auto start = steady_clock::now();
  serial_.waitForActivity(0, readEnd.get());
  EXPECT_LT(steady_clock::now() - start, milliseconds(5));

  char key;
  ASSERT_EQ(::read(readEnd.get(), &key, 1), 1);
  writeEnd.reset();  // POLLHUP from now on, and nothing to read
  EXPECT_LE(idlePasses(milliseconds(300), readEnd.get()), 8);
}

TEST_F(ActivityWaitTest, HungUpLineIsReportedAtOnceAndDoesNotSpin) {
  // A live line with nothing on it: the empty reads and the waits report nothing.
  serial_.SWRXEMPTY(0);
  serial_.waitForActivity(0, -1);
  EXPECT_EQ(serial_.SWRXEMPTY(0), true);
  EXPECT_EQ(serial_.lineFailure(0), "");

  pty_.closeMaster();
  const auto start = steady_clock::now();
  serial_.waitForActivity(0, -1);
  EXPECT_LT(steady_clock::now() - start, milliseconds(5)) << "the wait that finds it ends";
  EXPECT_EQ(serial_.lineFailure(0), pty_.slavePath() + ": hung up");
  EXPECT_LE(idlePasses(milliseconds(300)), 8);
}

// The terminal's side writes each byte on its own at its slot on a 19200 bit/s line, as a
// UART without a FIFO hands them over; it notes how far behind its slots a loaded machine let
// it fall.
class PacedBytes {
 public:
  static constexpr auto kSlot = std::chrono::microseconds(521);

  PacedBytes(PtyPair& pty, std::size_t count)
      : thread_([this, &pty, count] {
          const auto start = steady_clock::now();
          for (std::size_t i = 0; i < count; ++i) {
            const auto slot = start + kSlot * static_cast<long>(i);
            std::this_thread::sleep_until(slot);
            pty.send({static_cast<std::uint8_t>(i)});
            worstLag_ = std::max(worstLag_, steady_clock::now() - slot);
          }
        }) {}
  ~PacedBytes() { finish(); }

  // Waits for the last byte; then how late the latest one was sent.
  steady_clock::duration finish() {
    if (thread_.joinable()) thread_.join();
    return worstLag_;
  }

 private:
  steady_clock::duration worstLag_{};
  std::thread thread_;
};

long voluntarySwitches() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

TEST_F(ActivityWaitTest, SleepWhileBytesArriveIsNotWokenByEachByte) {
  // The sleep has the bytes' times worked out from the speed, so the bytes must come on time
  // and the sleep must begin early in a tick (it never outlasts one) and before the second byte
  // is there (it leaves bytes already waiting to be taken): on a machine so loaded that this
  // does not hold, the case is tried again.
  constexpr auto kTried = 38 * PacedBytes::kSlot;
  for (int attempt = 1;; ++attempt) {
    serial_.SWWAIT(1);  // at the start of a tick: the 40 bytes (21 ms) come well before its end
    const auto tickBegan = steady_clock::now();
    PacedBytes terminal(pty_, 40);
    ASSERT_EQ(takeFromPort(1), Bytes{0});
    const bool caughtUp = serial_.SWGRXCOUNT(0) == 0;  // the next byte is still to come
    const long switchesBefore = voluntarySwitches();
    const auto start = steady_clock::now();
    const long sleptBytes = serial_.sleepWhileBytesArrive(0, -1, 38);
    const auto slept = steady_clock::now() - start;
    const long switches = voluntarySwitches() - switchesBefore;
    const int waiting = serial_.SWGRXCOUNT(0).value_or(0);
    const bool onTime =
        caughtUp && terminal.finish() < milliseconds(2) && start - tickBegan < milliseconds(10);
    if (!onTime && attempt < 10) {
      while (!takeFromPort(1, milliseconds(20)).empty()) {
      }  // until the last of this try's bytes is gone
      continue;
    }
    ASSERT_TRUE(onTime) << "the machine never let the bytes come on time";
    // All but the last: slept their whole time.
    EXPECT_EQ(sleptBytes, 38);
    // It ends a wake-up's lateness early (serial/paced_wait.h), not at a byte's arrival.
    EXPECT_GE(slept, kTried - std::chrono::nanoseconds(kWakeUpLatenessNanoseconds))
        << "bytes arriving did not end it";
    EXPECT_LE(slept, kTried + milliseconds(15)) << "nor did the tick";
    EXPECT_LE(switches, 2) << "one sleep, not a wake-up a byte";
    EXPECT_GE(waiting, 30) << "the bytes are there in one look";
    return;
  }
}

// A stop signal's handler requests the stop, as in the program.
void requestStopOnSignal(int) {
  requestStop(SIGTERM);
}

TEST_F(ActivityWaitTest, SleepWhileBytesArriveEndsAtTheTickAKeyOrAStop) {
  ASSERT_EQ(serial_.SWCRTTIMER(0, 1000), SWCSUCCESSFUL);  // shows the ticks passing
  const long before = serial_.SWGTIMER(0);
  const long slept = serial_.sleepWhileBytesArrive(0, -1, 100'000);  // 52 s at 19200 bit/s
  EXPECT_EQ(serial_.SWGTIMER(0), before - 1) << "never past the next tick";
  EXPECT_GT(slept, 0);
  EXPECT_LE(slept, 110) << "the byte times it slept, at most a tick's";

  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  UniqueFd readEnd(pipeEnds[0]);
  UniqueFd writeEnd(pipeEnds[1]);
  ASSERT_EQ(::write(writeEnd.get(), "k", 1), 1);
  auto start = steady_clock::now();
  EXPECT_EQ(serial_.sleepWhileBytesArrive(0, readEnd.get(), 100), 0);
  EXPECT_LT(steady_clock::now() - start, milliseconds(5)) << "a key ends it";

  pty_.send({'a', 'b'});
  ASSERT_EQ(takeFromPort(1), Bytes{'a'});
  start = steady_clock::now();
  EXPECT_EQ(serial_.sleepWhileBytesArrive(0, -1, 100), 0);
  EXPECT_LT(steady_clock::now() - start, milliseconds(5)) << "a byte waits to be taken";
  ASSERT_EQ(takeFromPort(1), Bytes{'b'});

  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = requestStopOnSignal;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  serial_.SWWAIT(1);
  const pthread_t sleeper = pthread_self();
  std::thread stopper([sleeper] {
    std::this_thread::sleep_for(milliseconds(10));
    pthread_kill(sleeper, SIGUSR1);
  });
  start = steady_clock::now();
  EXPECT_THROW(serial_.sleepWhileBytesArrive(0, -1, 100), StopRequested);
  const auto stoppedAfter = steady_clock::now() - start;
  stopper.join();
  clearStopRequest();
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_LT(stoppedAfter, milliseconds(10) + milliseconds(5)) << "a stop signal ends it";
}

TEST_F(ActivityWaitTest, OutputQueuedMeanwhileLeaves) {
  queueOnPort({'Q'});
  serial_.waitForActivity(0, -1);
  EXPECT_EQ(pty_.receive(1, milliseconds(0)), Bytes{'Q'});
}

TEST_F(ActivityWaitTest, PortNotOpenStillWaitsForTheTick) {
  ASSERT_EQ(serial_.SWCRTTIMER(0, 1000), SWCSUCCESSFUL);
  const long before = serial_.SWGTIMER(0);
  serial_.waitForActivity(5, -1);
  EXPECT_EQ(serial_.SWGTIMER(0), before - 1);
}

TEST_F(ActivityWaitTest, StopRequestIsRaisedAfterTheWait) {
  requestStop(SIGINT);
  EXPECT_THROW(serial_.waitForActivity(0, -1), StopRequested);
  clearStopRequest();
  EXPECT_NO_THROW(serial_.waitForActivity(0, -1));
}

}  // namespace
}  // namespace paxlnk::testing
