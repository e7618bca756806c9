// Spans of time as the figures beside the records to go show them.
#include "ui/duration_text.h"

#include <gtest/gtest.h>

namespace paxlnk {
namespace {

TEST(DurationText, MinutesThenHoursThenWholeHoursInSevenCharactersAtMost) {
  const struct {
    long seconds;
    const char* shown;
  } cases[] = {{0, "0:00"},
               {7, "0:07"},
               {59, "0:59"},
               {60, "1:00"},
               {3599, "59:59"},
               {3600, "1:00:00"},
               {3661, "1:01:01"},
               {35999, "9:59:59"},
               {36000, "10h"},
               {3599999999, "999999h"},
               {3600000000, "*******"},
               {-5, "0:00"}};
  for (const auto& c : cases) EXPECT_EQ(durationText(c.seconds), c.shown) << c.seconds;
}

}  // namespace
}  // namespace paxlnk
