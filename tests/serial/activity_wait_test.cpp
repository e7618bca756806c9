// The waits on a real pseudo-terminal and the real clock: a byte, a key or a hang-up wakes a wait
// at once, an idle wait costs almost no CPU, a paced sleep is not woken by the bytes arriving and
// a stop signal ends it. What a busy machine cannot make late is asserted here: an event ends a
// wait that would otherwise last seconds, and the CPU and the wake-ups are bounded from above.
// The exact timing of the waits (at the tick, up to a countdown, the byte times a sleep takes) is
// shown on the virtual link's clock, in activity_wait_timing_test.cpp.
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

// What an event that ends a long wait may take on a loaded machine: far less than the wait.
constexpr auto kPrompt = milliseconds(2000);
constexpr long kLongWaitTicks = 182;  // ten seconds

std::chrono::microseconds threadCpuTime() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

class ActivityWaitTest : public PtyPortTest {
 protected:
  // A wait that ends at its tick with nothing moved: the next waitForActivityUpTo may last
  // up to its countdown's end.
  void quietWait() {
    serial_.SWRXEMPTY(0);
    serial_.waitForActivityUpTo(0, -1, 1);
  }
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

TEST_F(ActivityWaitTest, AByteEndsALongWait) {
  quietWait();
  std::thread terminal([&] {
    std::this_thread::sleep_for(milliseconds(10));
    pty_.send({'A'});
  });
  const auto start = steady_clock::now();
  serial_.waitForActivityUpTo(0, -1, kLongWaitTicks);
  const auto woke = steady_clock::now() - start;
  terminal.join();
  EXPECT_EQ(serial_.SWRXCHAR(0), 'A') << "returned before the byte came";
  EXPECT_LT(woke, kPrompt) << "the byte did not end the wait";
}

TEST_F(ActivityWaitTest, AQuietWaitEndsPastTheNextTickBoundary) {
  ASSERT_EQ(serial_.SWCRTTIMER(0, 1000), SWCSUCCESSFUL);  // shows the ticks passing
  for (int port : {0, 5}) {                               // open, and not open
    const long before = serial_.SWGTIMER(0);
    serial_.waitForActivity(port, -1);
    EXPECT_LE(serial_.SWGTIMER(0), before - 1) << "port " << port << ": never before the tick";
  }
}

TEST_F(ActivityWaitTest, IdleWaitingCostsAlmostNoCpu) {
  const auto cpuBefore = threadCpuTime();
  const int passes = idlePasses(milliseconds(1000));
  const auto cpu = threadCpuTime() - cpuBefore;
  EXPECT_LE(passes, 20) << "at most one wake-up per tick";
  EXPECT_LT(cpu, milliseconds(10)) << "under 1% of a core";
}

TEST_F(ActivityWaitTest, ExtraDescriptorWakesItAndItsEndDoesNotSpin) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  UniqueFd readEnd(pipeEnds[0]);
  UniqueFd writeEnd(pipeEnds[1]);
  quietWait();
  ASSERT_EQ(::write(writeEnd.get(), "k", 1), 1);
  const auto start = steady_clock::now();
  serial_.waitForActivityUpTo(0, readEnd.get(), kLongWaitTicks);
  EXPECT_LT(steady_clock::now() - start, kPrompt);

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

  quietWait();
  pty_.closeMaster();
  const auto start = steady_clock::now();
  serial_.waitForActivityUpTo(0, -1, kLongWaitTicks);
  EXPECT_LT(steady_clock::now() - start, kPrompt) << "the wait that finds it ends";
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
  // is there (it leaves bytes already waiting to be taken), and its own end must not come late:
  // on a machine so loaded that this does not hold, the case is tried again. A sleep that a byte
  // or the tick ends misses the mark every time.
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
    const bool onTime = caughtUp && terminal.finish() < milliseconds(2) &&
                        start - tickBegan < milliseconds(10) && slept <= kTried + milliseconds(15);
    if (!onTime && attempt < 40) {  // about 80 ms a try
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

// A sleep lasts to the next tick at most (52 ms), so a signal's end of it is told by its
// promptness: tried again while the machine wakes the sleeper late; a sleep that the signal does
// not end is late every time.
TEST_F(ActivityWaitTest, SleepWhileBytesArriveEndsAtAStopSignal) {
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = requestStopOnSignal;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  steady_clock::duration afterTheSignal{};
  for (int attempt = 1; attempt <= 10; ++attempt) {
    serial_.SWWAIT(1);  // at the start of a tick: the sleep would last most of it
    const pthread_t sleeper = pthread_self();
    steady_clock::time_point signalled;
    std::thread stopper([sleeper, &signalled] {
      std::this_thread::sleep_for(milliseconds(10));
      signalled = steady_clock::now();
      pthread_kill(sleeper, SIGUSR1);
    });
    bool stopped = false;
    try {
      serial_.sleepWhileBytesArrive(0, -1, 100);
    } catch (const StopRequested&) {
      stopped = true;
    }
    const auto ended = steady_clock::now();
    stopper.join();
    clearStopRequest();
    afterTheSignal = ended - signalled;
    if (!stopped) continue;  // the sleep ended before the signal came: a late stopper
    if (afterTheSignal < milliseconds(5)) break;
  }
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_LT(afterTheSignal, milliseconds(5)) << "a stop signal ends it";
}

TEST_F(ActivityWaitTest, OutputQueuedMeanwhileLeaves) {
  queueOnPort({'Q'});
  serial_.waitForActivity(0, -1);
  EXPECT_EQ(pty_.receive(1, milliseconds(0)), Bytes{'Q'});
}

TEST_F(ActivityWaitTest, StopRequestIsRaisedAfterTheWait) {
  requestStop(SIGINT);
  EXPECT_THROW(serial_.waitForActivity(0, -1), StopRequested);
  clearStopRequest();
  EXPECT_NO_THROW(serial_.waitForActivity(0, -1));
}

}  // namespace
}  // namespace paxlnk::testing
