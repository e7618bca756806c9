// The flag the signal handlers set: a stop request and the job-control signals side by side.
#include "base/stop_request.h"

#include <gtest/gtest.h>

#include <csignal>

namespace paxlnk {
namespace {

TEST(StopRequestTest, JobSignalsAreTakenOnceAndAreNoStop) {
  clearStopRequest();
  takeJobSignal(SIGTSTP);
  takeJobSignal(SIGCONT);

  noteJobSignal(SIGTSTP);
  EXPECT_EQ(stopSignal(), 0);
  EXPECT_NO_THROW(throwIfStopRequested());
  EXPECT_FALSE(takeJobSignal(SIGCONT));
  EXPECT_TRUE(takeJobSignal(SIGTSTP));
  EXPECT_FALSE(takeJobSignal(SIGTSTP));

  noteJobSignal(SIGCONT);
  requestStop(SIGTERM);
  requestStop(SIGINT);  // the last stop signal is the one reported
  EXPECT_EQ(stopSignal(), SIGINT);
  EXPECT_TRUE(takeJobSignal(SIGCONT));
  EXPECT_EQ(stopSignal(), SIGINT);
  noteJobSignal(SIGTSTP);
  clearStopRequest();
  EXPECT_EQ(stopSignal(), 0);
  EXPECT_TRUE(takeJobSignal(SIGTSTP)) << "clearing the stop forgot a job signal";
}

}  // namespace
}  // namespace paxlnk
