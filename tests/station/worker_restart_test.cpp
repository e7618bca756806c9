/*
 * Drives serveUntilStopped() with work that throws, returns or requests a stop, then checks how
 * often the work ran and which reasons were reported.
 */
#include "station/worker_restart.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/stop_request.h"

namespace paxlnk {
namespace {

using namespace std::chrono_literals;

class WorkerRestartTest : public ::testing::Test {
 protected:
  // A stop request outlives the call that made it, so one left set would carry over into the next
  // test.
  void TearDown() override { clearStopRequest(); }
};

TEST_F(WorkerRestartTest, FailedWorkIsToldAndStartedAgainUntilTheStop) {
  int runs = 0;
  std::vector<std::string> told;
  serveUntilStopped(
      [&] {
        ++runs;
        if (runs == 1) throw std::bad_alloc();
        if (runs == 2) throw std::runtime_error("inbox: Input/output error");
        if (runs == 3) return;  // a worker that returns has stopped serving too
        // The fourth run ends by the stop, which is not reported: four runs leave three reasons in
        // `told`.
        requestStop(SIGTERM);
        throw StopRequested{SIGTERM};
      },
      [&](const std::string& why) { told.push_back(why); }, 1ms);
  EXPECT_EQ(runs, 4);
  EXPECT_EQ(told, (std::vector<std::string>{"std::bad_alloc", "inbox: Input/output error",
                                            "its work ended"}));
}

TEST_F(WorkerRestartTest, AStopDuringThePauseEndsItWithinASecond) {
  int runs = 0;
  std::thread stopper([] {
    std::this_thread::sleep_for(100ms);
    requestStop(SIGTERM);
  });
  const auto start = std::chrono::steady_clock::now();
  // With a pause of 60 s, only the stop can end this call in time: it comes after about 100 ms,
  // and the 1100 ms bound leaves one second more.
  serveUntilStopped([&] { ++runs, throw std::bad_alloc(); }, [](const std::string&) {}, 60s);
  const auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  EXPECT_EQ(runs, 1);
  EXPECT_LT(took, 1100ms);
}

}  // namespace
}  // namespace paxlnk
