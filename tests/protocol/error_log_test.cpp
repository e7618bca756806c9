// A line of the run's errors keeps its bytes as they came; stderr shows them safely.
#include "protocol/error_log.h"

#include <gtest/gtest.h>

#include "support/virtual_rig.h"

namespace paxlnk {
namespace {

TEST(LogError, KeepsTheBytesAsTheyCame) {
  sim::VirtualRig rig;
  logError(rig.screen, "cannot create the received file", "A\x1b[2J: Permission denied");
  logError(rig.screen, "no reason", "");
  EXPECT_EQ(rig.errors,
            (ErrorLog{"cannot create the received file A\x1b[2J: Permission denied", "no reason"}));
}

}  // namespace
}  // namespace paxlnk
