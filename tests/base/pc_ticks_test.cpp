// The conversions between the PC clock's ticks and time that every clock uses.
#include "base/pc_ticks.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace paxlnk::testing {
namespace {

constexpr std::int64_t kNanos = 1'000'000'000;
constexpr std::int64_t kMicros = 1'000'000;

// The same arithmetic done the obvious way in 128 bits, where nothing can overflow.
__extension__ typedef __int128 Wide;
long referenceTicksIn(std::int64_t count, std::int64_t perSecond) {
  return static_cast<long>(static_cast<Wide>(count) * 182 / (static_cast<Wide>(perSecond) * 10));
}
std::int64_t referenceTickStart(long tick, std::int64_t perSecond) {
  const Wide scaled = static_cast<Wide>(tick) * 10 * perSecond;
  return static_cast<std::int64_t>((scaled + 181) / 182);
}

TEST(PcTicks, EachTickBeginsAtItsFirstWholeUnitInEveryUnit) {
  // Ticks from the first to ten years' worth (in nanoseconds a product that does not fit in
  // 64 bits), in nanoseconds, microseconds and bits at common line speeds.
  const long ticks[] = {1, 2, 3, 91, 181, 182, 183, 1'000'003, 570'000'000, 5'740'000'000};
  const std::int64_t rates[] = {kNanos, kMicros, 115200, 9600, 300};
  for (std::int64_t perSecond : rates) {
    for (long tick : ticks) {
      const std::int64_t start = tickStart(tick, perSecond);
      EXPECT_EQ(start, referenceTickStart(tick, perSecond)) << tick << " at " << perSecond;
      EXPECT_EQ(ticksIn(start, perSecond), tick) << tick << " at " << perSecond;
      EXPECT_EQ(ticksIn(start - 1, perSecond), referenceTicksIn(start - 1, perSecond))
          << tick << " at " << perSecond;
      EXPECT_LT(ticksIn(start - 1, perSecond), tick) << tick << " at " << perSecond;
    }
  }
  EXPECT_EQ(tickStart(1, kNanos), 54'945'055);
  EXPECT_EQ(tickStart(182, kNanos), 10 * kNanos);
  EXPECT_EQ(tickStart(182, kMicros), 10 * kMicros);
  EXPECT_EQ(ticksIn(0, kNanos), 0);
}

TEST(PcTicks, SecondsAndTicksConvertAsTheProtocolCountsThem) {
  struct Case {
    const char* what;
    long got;
    long expected;
  };
  const Case cases[] = {
      {"ten-second read", secondsToTicks(10), 182},
      {"one second, the fraction dropped", secondsToTicks(1), 18},
      {"a leap year, past what an int holds times 182", secondsToTicks(3600L * 24 * 366),
       575'527'680},
      {"182 ticks", wholeSecondsIn(182), 10},
      {"a tick short of ten seconds", wholeSecondsIn(181), 9},
      {"three bytes at 115200 bit/s: under a tick", ticksCovering(30, 115200), 1},
      {"three bytes at 300 bit/s: 1.82 ticks", ticksCovering(30, 300), 2},
      {"exactly five ticks", ticksCovering(tickStart(5, kNanos), kNanos), 5},
      {"a nanosecond past five ticks", ticksCovering(tickStart(5, kNanos) + 1, kNanos), 6},
      {"nothing", ticksCovering(0, kNanos), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  EXPECT_DOUBLE_EQ(ticksToSeconds(91.0), 5.0);
}

}  // namespace
}  // namespace paxlnk::testing
