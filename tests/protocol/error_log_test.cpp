// A line of the run's errors keeps its bytes as they came; stderr shows them safely.
#include "protocol/error_log.h"

#include <gtest/gtest.h>

namespace paxlnk {
namespace {

TEST(LogError, KeepsTheBytesAsTheyCame) {
  ErrorLog errors;
  logError(errors, "cannot create the received file", "A\x1b[2J: Permission denied");
  logError(errors, "no reason", "");
  EXPECT_EQ(errors,
            (ErrorLog{"cannot create the received file A\x1b[2J: Permission denied", "no reason"}));
}

}  // namespace
}  // namespace paxlnk
