#include "sim/paxterm/port_delivery.h"

#include <gtest/gtest.h>

#include <vector>

namespace paxlnk {
namespace {

using namespace std::chrono_literals;
using Kind = LineModel::Kind;
using TimePoint = PortDelivery::TimePoint;

const TimePoint kStart{};  // the line's start, the origin of every time below

// A handover as the tests write it: bytes, and microseconds from the line's start (rounded).
struct Seen {
  std::size_t bytes;
  long us;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  return out << seen.bytes << "@" << seen.us << "us";
}

long microseconds(TimePoint t) {
  return static_cast<long>(std::chrono::round<std::chrono::microseconds>(t - kStart).count());
}

// Every handover of what has come in so far, in order, as the port would make them if nothing
// more came in.
std::vector<Seen> handOverAll(PortDelivery& port) {
  std::vector<Seen> seen;
  while (auto handover = port.next()) {
    seen.push_back({handover->bytes, microseconds(handover->at)});
    port.handOver(*handover);
  }
  return seen;
}

TimePoint at(std::chrono::microseconds offset) {
  return kStart + offset;
}

// At 10,000 bit/s a byte takes exactly 1 ms, so byte n of a burst is in at n ms.
constexpr long kBaud = 10'000;

TEST(PortDelivery, EachModelHandsABurstOverByItsRule) {
  struct Case {
    const char* what;
    LineModel model;
    std::size_t burst;
    std::vector<Seen> expected;
  };
  const Case cases[] = {
      {"packet: all of it once the last byte is in", {Kind::Packet}, 5, {{5, 5000}}},
      {"byte: each byte as it comes in",
       {Kind::Byte},
       4,
       {{1, 1000}, {1, 2000}, {1, 3000}, {1, 4000}}},
      {"fifo 4: four at a time, the rest 4 byte times after the last",
       {Kind::Fifo, 4},
       10,
       {{4, 4000}, {4, 8000}, {2, 10000 + 4000}}},
      {"fifo 4 on a burst that fills it exactly: no timeout left",
       {Kind::Fifo, 4},
       8,
       {{4, 4000}, {4, 8000}}},
      {"fifo 1 is a UART without FIFO", {Kind::Fifo, 1}, 2, {{1, 1000}, {1, 2000}}},
      {"adapter 100 ms: 62 bytes go as soon as they wait, the rest at the timer, which "
       "restarted when they went",
       {Kind::Adapter, 0, 100ms},
       70,
       {{62, 62000}, {8, 62000 + 100000}}},
      {"adapter 20 ms: the timer from the line's start empties it before 62 gather",
       {Kind::Adapter, 0, 20ms},
       50,
       {{20, 20000}, {20, 40000}, {10, 60000}}},
  };
  for (const Case& c : cases) {
    PortDelivery port(c.model, kBaud, kStart);
    port.arrive(kStart, c.burst);
    EXPECT_EQ(handOverAll(port), c.expected) << c.what;
    EXPECT_EQ(port.waiting(), 0u) << c.what;
  }
}

TEST(PortDelivery, ALaterBurstJoinsWhatIsStillWaiting) {
  struct Case {
    const char* what;
    LineModel model;
    long secondStartUs;  // the second burst of 3 bytes; the first, of 3, starts at 0
    std::vector<Seen> expected;
  };
  const Case cases[] = {
      {"packet: the two go as one once both are in", {Kind::Packet}, 3000, {{6, 6000}}},
      {"fifo 4: a gap under 4 byte times keeps the FIFO filling",
       {Kind::Fifo, 4},
       3000 + 2000,
       {{4, 6000}, {2, 8000 + 4000}}},
      {"fifo 4: 4 byte times of quiet pass it on first",
       {Kind::Fifo, 4},
       3000 + 4000,
       {{3, 3000 + 4000}, {3, 10000 + 4000}}},
      {"adapter: bytes in by the timeout go with it, later ones at the next",
       {Kind::Adapter, 0, 10ms},
       8500,
       {{4, 10000}, {2, 20000}}},
  };
  for (const Case& c : cases) {
    PortDelivery port(c.model, kBaud, kStart);
    port.arrive(kStart, 3);
    port.arrive(at(std::chrono::microseconds(c.secondStartUs)), 3);
    EXPECT_EQ(handOverAll(port), c.expected) << c.what;
  }
}

TEST(PortDelivery, AnAdaptersTimerKeepsItsBeatWhileNothingWaits) {
  // At 100,000 bit/s a byte takes 0.1 ms.
  PortDelivery port({Kind::Adapter, 0, 16ms}, 100'000, kStart);
  // A lone byte in at 3.1 ms waits for the timeout at 16 ms, not 16 ms from its arrival.
  port.arrive(at(3ms), 1);
  EXPECT_EQ(handOverAll(port), (std::vector<Seen>{{1, 16000}}));
  // The timer ran out empty at 32 and 48 ms (each time the adapter sends its status): a byte in
  // at 49.1 ms goes at 64 ms.
  port.arrive(at(49ms), 1);
  EXPECT_EQ(handOverAll(port), (std::vector<Seen>{{1, 64000}}));
  // A full packet restarts the beat: 62 bytes in by 72.2 ms go then, before the timeout at
  // 80 ms, and a byte in at 75.1 ms goes 16 ms after that packet.
  port.arrive(at(66ms), 62);
  port.arrive(at(75ms), 1);
  EXPECT_EQ(handOverAll(port), (std::vector<Seen>{{62, 72200}, {1, 88200}}));
}

TEST(PortDelivery, ByteTimesComeFromTheCountSoALongRunDoesNotDrift) {
  // 115200 bit/s: a byte takes 86.805... us, which no whole number of nanoseconds is.
  PortDelivery port({Kind::Byte}, 115200, kStart);
  port.arrive(kStart, 100'000);
  std::optional<PortDelivery::Handover> last;
  while (auto handover = port.next()) {
    last = handover;
    port.handOver(*handover);
  }
  ASSERT_TRUE(last);
  // 100,000 bytes x 10 bits / 115200 bit/s = 8.680555... s, to the nanosecond.
  EXPECT_NEAR(std::chrono::duration<double>(last->at - kStart).count(), 8.680555555, 2e-9);
}

TEST(PortDelivery, FlushedBytesAreNotHandedOver) {
  PortDelivery port({Kind::Fifo, 4}, kBaud, kStart);
  port.arrive(kStart, 6);
  ASSERT_EQ(port.next(), (PortDelivery::Handover{4, at(4ms)}));
  port.discardWaiting();
  EXPECT_EQ(port.next(), std::nullopt);
  EXPECT_EQ(port.waiting(), 0u);
}

}  // namespace
}  // namespace paxlnk
