// The times of a station's file names and log lines.
#include "station/utc_time.h"

#include <gtest/gtest.h>

namespace paxlnk {
namespace {

using namespace std::chrono;

WallTime at(sys_days day, seconds time = {}, milliseconds fraction = {}) {
  return WallTime(day) + time + fraction;
}

TEST(UtcTime, BothFormsTellTheSameSecondInUtc) {
  const struct {
    WallTime time;
    const char* iso;
    const char* compact;
  } cases[] = {
      {at(2026y / 12 / 25, 19h + 45min + 1s), "2026-12-25T19:45:01Z", "20261225T194501Z"},
      // The fraction is dropped, not rounded up into the next second (or the next day).
      {at(2026y / 12 / 31, 23h + 59min + 59s, 999ms), "2026-12-31T23:59:59Z", "20261231T235959Z"},
      {at(2028y / 2 / 29, 0s), "2028-02-29T00:00:00Z", "20280229T000000Z"},
      {at(1970y / 1 / 1), "1970-01-01T00:00:00Z", "19700101T000000Z"},
      // Before 1970 a fraction still belongs to the second it is in.
      {at(1970y / 1 / 1) - 1ms, "1969-12-31T23:59:59Z", "19691231T235959Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isoUtcTime(c.time), c.iso);
    EXPECT_EQ(compactUtcTime(c.time), c.compact);
  }
}

}  // namespace
}  // namespace paxlnk
