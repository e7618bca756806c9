#include "sim/paxterm/paced_line.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "sim/paxterm/tests/socket_line.h"
#include "tests/support/on_time.h"

namespace paxlnk {
namespace {

using namespace std::chrono_literals;
using testing::lateness;
using testing::SocketLine;
using testing::untilOnTime;

FaultInjector clean(int direction) {
  return FaultInjector(FaultRates{}, 1, direction);
}

// Takes what the line has carried until `count` bytes are there or `limit` passes; a look
// past the deadline still takes what is there, so a test woken late is not short.
Bytes takeFromLine(PacedLine& line, std::size_t count, SteadyClock::duration limit) {
  Bytes got;
  const auto deadline = SteadyClock::now() + limit;
  while (got.size() < count) {
    line.wait(deadline);
    while (line.available() > 0) got.push_back(static_cast<char>(line.take()));
    if (SteadyClock::now() >= deadline) break;
  }
  return got;
}

double secondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

TEST(PacedLine, ABurstLeavesWhenItsLastByteWouldHaveLeftTheModelledLine) {
  untilOnTime([] {
    SocketLine socket;
    PacedLine line(socket, 9600, clean(0), clean(1), nullptr);
    const auto start = SteadyClock::now();
    line.send(Bytes(96, 'x'));  // 96 bytes at 9600 bit/s: 0.1 s
    while (line.unsent() > 0 && SteadyClock::now() < start + 30s) line.wait(start + 30s);
    EXPECT_EQ(line.unsent(), 0u);
    const double took = secondsSince(start);
    EXPECT_GE(took, 0.099);
    // Written in one piece.
    EXPECT_EQ(socket.receive(96, 100ms), Bytes(96, 'x'));
    return lateness("the burst", took, 0.250);
  });
}

TEST(PacedLine, BytesFromTheComputerAreHandedOverOnceTheLineHasCarriedThem) {
  untilOnTime([] {
    SocketLine socket;
    PacedLine line(socket, 4800, clean(0), clean(1), nullptr);
    const auto start = SteadyClock::now();
    socket.send(Bytes(48, 'y'));  // 0.1 s on the modelled line
    EXPECT_EQ(takeFromLine(line, 48, 30s), Bytes(48, 'y'));
    const double took = secondsSince(start);
    EXPECT_GE(took, 0.099);
    return lateness("the last byte", took, 0.250);
  });
}

// A terminal's read ends the moment its last byte is in, before the rest of the computer's
// write has come: each byte is handed over once the line has carried it, never sooner.
TEST(PacedLine, TheComputersBytesComeOneAtATimeAsTheLineCarriesThem) {
  for (const bool wholeWrites : {false, true}) {
    SCOPED_TRACE(wholeWrites ? "whole writes" : "byte by byte");
    untilOnTime([wholeWrites] {
      SocketLine socket;
      PacedLine line(socket, 4800, clean(0), clean(1), nullptr);
      line.carryWholeChunks(wholeWrites);
      const auto start = SteadyClock::now();
      socket.send(Bytes(480, 'y'));  // 1 s on the modelled line, 2.083 ms a byte
      std::vector<double> takenAt;
      const auto deadline = start + 30s;
      while (takenAt.size() < 480 && SteadyClock::now() < deadline) {
        line.wait(deadline);
        while (line.available() > 0 && line.take() >= 0) takenAt.push_back(secondsSince(start));
      }
      EXPECT_EQ(takenAt.size(), 480u);
      for (std::size_t i = 0; i < takenAt.size(); ++i) {
        const double due = wholeWrites ? 1.0 : static_cast<double>(i + 1) * 10 / 4800;
        EXPECT_GE(takenAt[i], due - 0.0005) << "byte " << i;
        if (takenAt[i] < due - 0.0005) break;
      }
      if (wholeWrites || takenAt.empty()) return std::string();
      return lateness("the first byte", takenAt.front(), 0.5);
    });
  }
}

// An added byte takes a slot of its own, so what follows it comes a byte time later.
TEST(PacedLine, AnAddedByteDelaysTheBytesBehindIt) {
  SocketLine socket;
  PacedLine line(socket, 4800, clean(0), FaultInjector(FaultRates{0, 0, 1}, 1, 1), nullptr);
  auto start = SteadyClock::now();
  socket.send(Bytes(48, 'y'));  // 0.1 s clean, 0.2 s with a stray byte behind each
  EXPECT_EQ(takeFromLine(line, 96, 2s).size(), 96u);
  EXPECT_GE(secondsSince(start), 0.199);
}

TEST(PacedLine, DeadlinesAreAbsoluteSoBurstsQueueBehindEachOther) {
  untilOnTime([] {
    SocketLine socket;
    PacedLine line(socket, 9600, clean(0), clean(1), nullptr);
    const auto start = SteadyClock::now();
    for (int i = 0; i < 5; ++i) line.send(Bytes(48, 'z'));  // 5 x 0.05 s
    while (line.unsent() > 0) line.wait(start + 30s);
    const double took = secondsSince(start);
    EXPECT_GE(took, 0.249);
    EXPECT_EQ(socket.receive(240, 100ms).size(), 240u);
    return lateness("the last burst", took, 0.400);
  });
}

// paxterm's writes as the computer's end saw them: how many bytes each held and when it came,
// in seconds from `start`. A thread reads them while the test drives the line.
class WriteLog {
 public:
  struct Write {
    std::size_t bytes;
    double seconds;
  };

  WriteLog(SocketLine& socket, std::size_t total, SteadyClock::time_point start)
      : reader_([this, &socket, total, start] {
          std::size_t got = 0;
          while (got < total) {
            pollfd ready{socket.computerFd(), POLLIN, 0};
            if (::poll(&ready, 1, 3000) <= 0) return;
            char buffer[4096];
            ssize_t n = ::recv(socket.computerFd(), buffer, sizeof buffer, 0);
            if (n <= 0) return;
            writes_.push_back({static_cast<std::size_t>(n), secondsSince(start)});
            got += static_cast<std::size_t>(n);
          }
        }) {}

  std::vector<Write> finish() {
    reader_.join();
    return writes_;
  }

 private:
  std::vector<Write> writes_;
  std::thread reader_;
};

double threadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Sends `burst` and drives the line until it has all been written; returns the writes seen.
std::vector<WriteLog::Write> sendThrough(long baud, LineModel model, std::size_t burst,
                                         double& cpuShare) {
  SocketLine socket(SOCK_SEQPACKET);
  auto start = SteadyClock::now();
  PacedLine line(socket, baud, clean(0), clean(1), nullptr, model);
  WriteLog log(socket, burst, start);
  double cpuBefore = threadCpuSeconds();
  line.send(Bytes(burst, 'b'));
  auto limit = start + 3s;
  while (line.unsent() > 0 && SteadyClock::now() < limit) line.wait(limit);
  cpuShare = (threadCpuSeconds() - cpuBefore) / secondsSince(start);
  return log.finish();
}

TEST(PacedLine, EachLineModelWritesItsHandoversAtTheirTimes) {
  using Kind = LineModel::Kind;
  const double slow = 10.0 / 2400;  // a byte's time at 2400 bit/s: 4.2 ms
  const double fast = 10.0 / 115200;
  struct Case {
    const char* what;
    long baud;
    LineModel model;
    std::size_t burst;
    std::vector<std::pair<std::size_t, double>> expected;  // bytes, seconds after the send
  };
  const Case cases[] = {
      {"packet", 2400, {Kind::Packet}, 12, {{12, 12 * slow}}},
      {"byte",
       2400,
       {Kind::Byte},
       5,
       {{1, slow}, {1, 2 * slow}, {1, 3 * slow}, {1, 4 * slow}, {1, 5 * slow}}},
      {"fifo 4", 2400, {Kind::Fifo, 4}, 10, {{4, 4 * slow}, {4, 8 * slow}, {2, 14 * slow}}},
      {"adapter 40 ms",
       115200,
       {Kind::Adapter, 0, std::chrono::milliseconds(40)},
       100,
       {{62, 62 * fast}, {38, 62 * fast + 0.040}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    untilOnTime([&c] {
      double cpuShare = 1;
      std::vector<WriteLog::Write> writes = sendThrough(c.baud, c.model, c.burst, cpuShare);
      EXPECT_EQ(writes.size(), c.expected.size());
      if (writes.size() != c.expected.size()) return std::string();
      std::string late;
      for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].bytes, c.expected[i].first) << "write " << i;
        // Never early; late only by a wake-up.
        EXPECT_GE(writes[i].seconds, c.expected[i].second - 1e-6) << "write " << i;
        if (late.empty()) {
          late = lateness("write " + std::to_string(i), writes[i].seconds,
                          c.expected[i].second + 0.150);
        }
      }
      EXPECT_LT(cpuShare, 0.25) << "the line sleeps between handovers";
      return late;
    });
  }
}

TEST(PacedLine, BytePacingKeepsToAbsoluteSlotsOverALongBurst) {
  // 2000 bytes at 115200 bit/s: 173.6 ms in 2000 writes. Each wake-up is a little late (the
  // timer slack alone is 50 us); slots counted from the last wake-up would add that up to
  // more than 100 ms.
  // A machine that wakes the line late at the end makes the last write late too, so that try
  // is tried again; lateness added up is there in every try.
  untilOnTime([] {
    double cpuShare = 1;
    std::vector<WriteLog::Write> writes =
        sendThrough(115200, {LineModel::Kind::Byte}, 2000, cpuShare);
    EXPECT_FALSE(writes.empty());
    if (writes.empty()) return std::string();
    std::size_t total = 0;
    for (const auto& write : writes) total += write.bytes;
    EXPECT_EQ(total, 2000u);
    EXPECT_EQ(writes.size(), 2000u) << "each byte on its own";
    EXPECT_GE(writes.back().seconds, 2000 * 10.0 / 115200 - 1e-6);
    return lateness("the last byte", writes.back().seconds, 2000 * 10.0 / 115200 + 0.050);
  });
}

TEST(PacedLine, FlushWaitsForTheAdapterToHandOverTheLastByte) {
  SocketLine socket;
  auto start = SteadyClock::now();
  PacedLine line(socket, 115200, clean(0), clean(1), nullptr,
                 {LineModel::Kind::Adapter, 0, std::chrono::milliseconds(50)});
  line.send("\x06");
  line.flush();
  EXPECT_GE(secondsSince(start), 0.050 - 1e-6);  // the adapter's first timeout
  EXPECT_EQ(socket.receive(1, 100ms), "\x06");   // there already
}

TEST(PacedLine, UnpacedBytesMoveAtOnce) {
  SocketLine socket;
  PacedLine line(socket, 0, clean(0), clean(1), nullptr);
  line.send("abc");
  line.wait(SteadyClock::now());
  EXPECT_EQ(socket.receive(3, 100ms), "abc");
  socket.send("\x06");
  EXPECT_EQ(takeFromLine(line, 1, 100ms), "\x06");
}

TEST(PacedLine, RecordsTheComputersTurnaroundAfterEachWrite) {
  untilOnTime([] {
    SocketLine socket;
    PacedLine line(socket, 0, clean(0), clean(1), nullptr);
    line.measureTurnaround(true);
    const auto start = SteadyClock::now();
    line.send("packet");
    line.wait(SteadyClock::now());
    EXPECT_EQ(socket.receive(6, 5s), "packet");
    std::this_thread::sleep_for(20ms);
    socket.send("\x06");
    const double answered = secondsSince(start);  // no sooner than the write
    EXPECT_EQ(takeFromLine(line, 1, 5s), "\x06");
    socket.send("\x06");  // nothing was written before this one: no sample
    EXPECT_EQ(takeFromLine(line, 1, 5s), "\x06");
    EXPECT_EQ(line.turnarounds().size(), 1u);
    if (line.turnarounds().size() != 1) return std::string();
    EXPECT_GE(line.turnarounds()[0], 0.019);
    // From the write to the answer's arrival: the test's own time to answer, and a wake-up.
    return lateness("the turnaround", line.turnarounds()[0], answered + 0.150);
  });
}

TEST(PacedLine, TransferClockRunsFromTheFirstBurstToTheLastByteCarried) {
  untilOnTime([] {
    SocketLine socket;
    PacedLine line(socket, 9600, clean(0), clean(1), nullptr);
    line.send("N");  // before the clock starts: not counted
    do line.wait(SteadyClock::now() + 100ms);
    while (line.unsent() > 0);
    EXPECT_EQ(line.transferSeconds(), std::nullopt);
    line.startTransferClock();
    line.send(Bytes(48, 'p'));  // 0.05 s on the modelled line
    while (line.unsent() > 0) line.wait(SteadyClock::now() + 500ms);
    EXPECT_EQ(socket.receive(49, 5s).size(), 49u);
    socket.send(Bytes(48, 'a'));  // and 0.05 s back
    EXPECT_EQ(takeFromLine(line, 48, 30s).size(), 48u);
    EXPECT_TRUE(line.transferSeconds().has_value());
    if (!line.transferSeconds()) return std::string();
    EXPECT_GE(*line.transferSeconds(), 0.099);
    return lateness("the transfer's end", *line.transferSeconds(), 0.300);
  });
}

TEST(PacedLine, ClosedWhenTheComputerGoesAndDrainedOnceEverythingIsTaken) {
  SocketLine socket;
  PacedLine line(socket, 0, clean(0), clean(1), nullptr);
  socket.send("\x06");
  socket.closeComputer();
  line.wait(SteadyClock::now() + 100ms);
  EXPECT_TRUE(line.closed());
  EXPECT_FALSE(line.drained());  // the ACK sent before the close is still to be taken
  EXPECT_EQ(line.take(), 6);
  EXPECT_TRUE(line.drained());
}

TEST(FaultInjector, TheSameSeedDamagesTheSameBytes) {
  FaultRates rates{0.05, 0.05, 0.05};
  Bytes clean(20000, '\x55');
  FaultInjector first(rates, 7, 0), again(rates, 7, 0), otherDirection(rates, 7, 1);
  Bytes damaged = first.apply(clean).bytes;
  EXPECT_EQ(again.apply(clean).bytes, damaged);
  EXPECT_NE(otherDirection.apply(clean).bytes, damaged);
}

TEST(FaultInjector, EachKindOfFaultHitsAboutItsShareOfTheBytes) {
  struct Case {
    FaultRates rates;
    double sizeRatio;     // damaged size / clean size
    double changedShare;  // share of the damaged bytes that are not 0x55
  };
  const Case cases[] = {
      {{0.05, 0, 0}, 1.00, 0.05},  // corrupt: every byte still there, some changed
      {{0, 0.05, 0}, 0.95, 0.00},  // drop: fewer bytes, none changed
      {{0, 0, 0.05}, 1.05, 0.05},  // insert: stray bytes (rarely 0x55 themselves)
  };
  const Bytes clean(20000, '\x55');
  for (const Case& c : cases) {
    FaultInjector injector(c.rates, 3, 0);
    Bytes damaged = injector.apply(clean).bytes;
    long changed = 0;
    for (char byte : damaged) changed += byte != '\x55';
    double size = static_cast<double>(damaged.size());
    EXPECT_NEAR(size / static_cast<double>(clean.size()), c.sizeRatio, 0.01);
    EXPECT_NEAR(static_cast<double>(changed) / size, c.changedShare, 0.01);
    EXPECT_NEAR(static_cast<double>(injector.faultsApplied()), 1000, 150);
  }
}

TEST(FaultInjector, NoRatesNoFaults) {
  FaultInjector none(FaultRates{}, 1, 0);
  Bytes all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(none.apply(all).bytes, all);
  EXPECT_EQ(none.faultsApplied(), 0);
}

TEST(FaultInjector, ALostByteKeepsItsSlotAndAnAddedOneTakesOneOfItsOwn) {
  const Bytes clean(2000, '\x55');
  FaultInjector allLost(FaultRates{0, 1, 0}, 1, 0);
  const FaultInjector::Timed lost = allLost.apply(clean);
  EXPECT_TRUE(lost.bytes.empty());
  EXPECT_EQ(lost.slotCount, clean.size());  // the line was busy all the same

  FaultInjector eachFollowed(FaultRates{0, 0, 1}, 1, 0);
  const FaultInjector::Timed followed = eachFollowed.apply(clean);
  ASSERT_EQ(followed.bytes.size(), 2 * clean.size());
  EXPECT_EQ(followed.slotCount, 2 * clean.size());
  for (std::size_t i = 0; i < followed.slots.size(); ++i) ASSERT_EQ(followed.slots[i], i);

  FaultInjector mixed(FaultRates{0.02, 0.02, 0.02}, 5, 0);
  const FaultInjector::Timed both = mixed.apply(clean);
  ASSERT_EQ(both.slots.size(), both.bytes.size());
  for (std::size_t i = 1; i < both.slots.size(); ++i) ASSERT_LT(both.slots[i - 1], both.slots[i]);
  // Every slot is a byte that came or one that was lost.
  const std::size_t lostBytes = both.slotCount - both.bytes.size();
  const std::size_t addedBytes = both.slotCount - clean.size();
  EXPECT_EQ(both.bytes.size(), clean.size() - lostBytes + addedBytes);
  EXPECT_GT(lostBytes, 0u);
  EXPECT_GT(addedBytes, 0u);
}

}  // namespace
}  // namespace paxlnk
