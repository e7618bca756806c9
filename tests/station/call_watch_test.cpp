// How a port that offers itself tells a terminal's call from data and from line noise.
#include "station/call_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace paxlnk {
namespace {

// Replays made-up line activity to a CallWatch with timestamps chosen by hand, so no clock or
// device is involved. Each moment goes to the watch as bytes or as an empty look, a requested
// probe is confirmed at the same instant, and the steps that result are compared with the expected
// ones. A last test drives the watch directly to pin the moment at which it wants to be looked at
// again. The watch counts in nanoseconds from its restart at 0, the tables in milliseconds.
constexpr std::int64_t kMs = 1'000'000;
// Silence a NAK needs on both sides to count as alone: one at 100 ms is refused, being only 100 ms
// after the restart, while one at 1000 ms can be decided from 1200 ms on.
constexpr std::int64_t kQuiet = 200 * kMs;
// Longer than ten seconds, so a terminal that repeats its NAK on a ten-second read is still in
// time: NAKs at 1000 and 11000 ms make a call, but one at 12500 ms starts over.
constexpr std::int64_t kConfirm = 11'000 * kMs;

using Step = CallWatch::Step;

// What the line did at a moment: bytes taken in one pass, or a look that found nothing.
struct Moment {
  std::int64_t atMs;
  std::string bytes;  // empty: nothing came
};

// Plays the moments to a watch started at 0, sending the probe whenever it asks, and gives
// the steps that were not None, as "Probe@1200", "Call@3200".
std::vector<std::string> play(const std::vector<Moment>& moments) {
  CallWatch watch(kQuiet, kConfirm);
  watch.restart(0);
  std::vector<std::string> steps;
  for (const Moment& moment : moments) {
    const std::int64_t at = moment.atMs * kMs;
    // Either branch may yield a step: in the late-look case the NAK at 3500 ms itself brings the
    // Call for the one at 3000 ms, since 500 ms of quiet lay between them.
    const Step step =
        moment.bytes.empty() ? watch.nothingCame(at) : watch.bytesCame(moment.bytes, at);
    if (step == Step::Probe) {
      watch.probed(at);
      steps.push_back("Probe@" + std::to_string(moment.atMs));
    }
    if (step == Step::Call) steps.push_back("Call@" + std::to_string(moment.atMs));
  }
  return steps;
}

const std::string kNak = "\x15";

TEST(CallWatch, TellsCallsFromDataAndNoise) {
  const struct {
    const char* what;
    std::vector<Moment> line;
    std::vector<std::string> steps;
  } cases[] = {
      {"a lone NAK is probed, a second after the probe is the call",
       {{1000, kNak}, {1250, ""}, {3000, kNak}, {3250, ""}},
       {"Probe@1250", "Call@3250"}},
      {"a receiving terminal that calls once a ten-second read is called within the window",
       {{1000, kNak}, {1250, ""}, {11000, kNak}, {11250, ""}},
       {"Probe@1250", "Call@11250"}},
      {"a NAK with bytes right behind it is data (the end of a packet that lost its SOH)",
       {{1000, kNak}, {1050, std::string("\x00\xFF", 2)}, {1300, ""}, {5000, ""}},
       {}},
      {"a NAK taken together with other bytes is data",
       {{1000, "AB" + kNak}, {1300, ""}, {3000, "C" + kNak}, {3300, ""}},
       {}},
      {"a NAK right after other bytes, without the quiet before it, is data",
       {{1000, "xyz"}, {1100, kNak}, {1400, ""}},
       {}},
      {"a NAK before the line has been quiet since the offer began is data",
       {{100, kNak}, {400, ""}},
       {}},
      {"line noise once: probed, and nothing follows, so no call",
       {{1000, kNak}, {1250, ""}, {13000, ""}, {20000, ""}},
       {"Probe@1250"}},
      {"a second lone NAK after the window is a first one again",
       {{1000, kNak}, {1250, ""}, {12500, kNak}, {12750, ""}, {14000, kNak}, {14250, ""}},
       {"Probe@1250", "Probe@12750", "Call@14250"}},
      {"bytes between the two NAKs undo the first: a sending terminal answered the probe",
       {{1000, kNak}, {1250, ""}, {1300, std::string("\x01\x00\xFF", 3)}, {3000, kNak}, {3250, ""}},
       {"Probe@1250", "Probe@3250"}},
      {"two NAKs close together are neither alone",
       {{1000, kNak}, {1100, kNak}, {1400, ""}, {2000, ""}},
       {}},
      {"a look that comes late still finds a lone NAK alone, and the call",
       {{1000, kNak}, {1250, ""}, {3000, kNak}, {3500, kNak}, {3800, ""}},
       {"Probe@1250", "Call@3500"}},
      {"a lone NAK that bytes undo at the late look is not probed",
       {{1000, kNak}, {1500, "data"}, {2000, ""}},
       {}},
  };
  for (const auto& c : cases) {
    // The whole list is compared, so a surplus step fails as much as a lacking one; an empty list
    // demands that the watch stays silent.
    EXPECT_EQ(play(c.line), c.steps) << c.what;
  }
}

TEST(CallWatch, WaitsForTheQuietAfterANakAndNothingElse) {
  CallWatch watch(kQuiet, kConfirm);
  watch.restart(0);
  EXPECT_FALSE(watch.nextDecision());
  EXPECT_EQ(watch.bytesCame(kNak, 1000 * kMs), Step::None);
  // Must be ASSERT, because the next line dereferences the optional.
  ASSERT_TRUE(watch.nextDecision());
  EXPECT_EQ(*watch.nextDecision(), 1000 * kMs + kQuiet);
  EXPECT_EQ(watch.nothingCame(1000 * kMs + kQuiet - 1), Step::None);  // not yet quiet after it
  // The bound is inclusive: one nanosecond earlier gave None, exactly 1200 ms gives Probe.
  EXPECT_EQ(watch.nothingCame(1000 * kMs + kQuiet), Step::Probe);
  EXPECT_FALSE(watch.nextDecision());
}

}  // namespace
}  // namespace paxlnk
