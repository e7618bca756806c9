// The live figures beside the records to go, through whole transfers on the simulated link
// in virtual time: the estimate, the retries of each direction, and the final time taken.
#include "protocol/transfer_figures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "protocol/countdown.h"
#include "protocol/transmit_transfer.h"
#include "receive_fixture.h"
#include "sim/virtual_link/receiving_terminal.h"

namespace paxlnk::testing {
namespace {

using sim::Micros;
using sim::VirtualClock;

// Columns 45 to 68 of row 14 each time they change, with the virtual time.
struct FiguresSeen {
  Micros time;
  std::string text;
};

class FiguresWatch {
 public:
  explicit FiguresWatch(sim::VirtualRig& rig) : rig_(rig) {
    rig.serial.setServiceHook([this](std::string_view, long) { note(); });
  }
  ~FiguresWatch() { rig_.serial.setServiceHook(nullptr); }

  const std::vector<FiguresSeen>& seen() {
    note();
    return seen_;
  }
  std::string now() const { return rig_.text(14, 45, 24); }

 private:
  void note() {
    std::string text = now();
    if (text == std::string(24, ' ')) return;
    if (seen_.empty() || seen_.back().text != text) seen_.push_back({rig_.clock.now(), text});
  }

  sim::VirtualRig& rig_;
  std::vector<FiguresSeen> seen_;
};

std::vector<Bytes> records(int count, int length) {
  std::vector<Bytes> result;
  for (int i = 0; i < count; ++i) result.push_back(Bytes(static_cast<std::size_t>(length), 'a'));
  return result;
}

// A record of 10 bytes is a 15-byte packet: 7.8125 ms at 19200 bit/s, its ACK 0.52 ms; with
// the terminal answering after 91.667 ms one record takes 100 ms, ten a second.
constexpr Micros kReplyDelay = 91'667;

class ReceiveFigures : public ::testing::Test, protected ReceiveRun {
 protected:
  FiguresWatch figures{rig};
};

TEST_F(ReceiveFigures, TheEstimateFollowsTheRateAndTheEndShowsTheTimeTaken) {
  sim::SendingTerminal terminal =
      sim::SendingTerminal::forRecords("DATA.TXT", 10, records(100, 10));
  terminal.setReplyDelay(kReplyDelay);
  ASSERT_EQ(run(&terminal), true);

  const std::vector<FiguresSeen>& seen = figures.seen();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front().text, "Left    -:-- Retries   0");  // no rate before the first second
  const Micros stageStart = seen.front().time;
  // 100 records at ten a second: once two seconds of rate are known, the estimate is within a
  // second of the time really left (the first, after one second, within two: the first
  // record's wait for the terminal is in it); drawings are at least a second apart.
  for (std::size_t i = 1; i + 1 < seen.size(); ++i) {
    const double left = 10.0 - static_cast<double>(seen[i].time - stageStart) / 1e6;
    ASSERT_EQ(seen[i].text.substr(0, 8), "Left    ") << seen[i].text;
    const int minutes = std::stoi(seen[i].text.substr(8, 1));
    const int seconds = std::stoi(seen[i].text.substr(10, 2));
    EXPECT_NEAR(minutes * 60 + seconds, left, i == 1 ? 2.0 : 1.0)
        << seen[i].text << " at " << seen[i].time;
    EXPECT_GE(seen[i].time - seen[i - 1].time, VirtualClock::seconds(1)) << i;
  }
  // The third drawing, about 3.25 s in: 32 records done, 68 to go at ten a second.
  EXPECT_EQ(seen[3].text, "Left    0:07 Retries   0");
  // The data stage took ten seconds; the figures stay after the last status text.
  EXPECT_EQ(seen.back().text, "Took    0:10 Retries   0");
  EXPECT_EQ(figures.now(), "Took    0:10 Retries   0");
  for (int column = 45; column <= 68; ++column) {
    EXPECT_EQ(rig.console.cell(14, column).attr, kTextColour) << column;
  }
  EXPECT_EQ(rig.status(), "Success");
  EXPECT_FALSE(rig.serial.timerRunning(kFiguresTimerSlot));
}

TEST_F(ReceiveFigures, EachNakAndEachTimeoutIsARetry) {
  const std::vector<Bytes> data = records(20, 10);
  sim::SendingTerminal terminal = sim::SendingTerminal::forRecords("DATA.TXT", 10, data);
  terminal.setReplyDelay(kReplyDelay);
  terminal.setMangler([](std::size_t index, int attempt, const Bytes& bytes) -> Bytes {
    if (attempt > 0) return bytes;
    if (index == 3) return withByte(bytes, 5, 'X');  // bad CRC: NAK
    if (index == 8) return bytes.substr(0, 4);       // too short: NAK once the line is quiet
    if (index == 12) return {};                      // nothing: ten seconds, then NAK
    return bytes;
  });
  ASSERT_EQ(run(&terminal), true);

  EXPECT_EQ(terminal.naksSeen(), 1 + 3);  // the handshake's, then one per retry
  // 20 records at 100 ms, a quiet of a few ticks, one ten-second wait, the NAKed packet sent
  // again.
  EXPECT_EQ(figures.now(), "Took    0:13 Retries   3");
  // Through the second wait the figures show the retry of the first already counted: the
  // second retry is on the screen for the whole ten seconds before the third.
  const std::vector<FiguresSeen>& seen = figures.seen();
  const auto counted = [&seen](const char* retries) {
    return std::find_if(seen.begin(), seen.end(),
                        [retries](const FiguresSeen& s) { return s.text.ends_with(retries); });
  };
  const auto second = counted("Retries   2");
  const auto third = counted("Retries   3");
  ASSERT_NE(second, seen.end());
  ASSERT_NE(third, seen.end());
  EXPECT_GE(third->time - second->time, VirtualClock::seconds(9));
}

TEST_F(ReceiveFigures, NaksAfterEscAreNoRetries) {
  sim::SendingTerminal terminal = sim::SendingTerminal::forRecords("DATA.TXT", 10, records(50, 10));
  terminal.setReplyDelay(kReplyDelay);
  rig.keyboard.press(kEscKey, VirtualClock::seconds(4));
  ASSERT_EQ(run(&terminal), false);
  EXPECT_EQ(rig.status(), "Failed in Data Transfer");
  EXPECT_TRUE(figures.now().starts_with("Took    0:0")) << figures.now();
  EXPECT_TRUE(figures.now().ends_with(" Retries   0")) << figures.now();
}

TEST(TransmitFigures, EachResendIsARetryAndOnlyTheDataStageCounts) {
  sim::VirtualRig rig;
  FiguresWatch figures(rig);
  sim::ReceivingTerminal terminal;
  rig.line.setTerminal(&terminal);
  terminal.ready(rig.line, VirtualClock::seconds(1.5));
  // Refused with NAK: the sizing packet once (before the data stage), data packets 3 and 7
  // twice each, the termination once (after the data stage); packet 9 once unanswered.
  std::map<std::string, int> naksLeft = {{"sizing", 1}, {"3", 2}, {"7", 2}, {"end", 1}};
  bool silenceLeft = true;
  terminal.setPolicy([&](const sim::ReceivingTerminal::Unit& unit, std::size_t) {
    using Kind = sim::ReceivingTerminal::Kind;
    const std::string packet = unit.kind == Kind::Sizing        ? "sizing"
                               : unit.kind == Kind::Termination ? "end"
                                                                : std::to_string(unit.bytes[1]);
    sim::ReceivingTerminal::Reply reply;
    reply.delay = kReplyDelay;
    if (naksLeft[packet] > 0) {
      --naksLeft[packet];
      reply.bytes = Bytes(1, static_cast<char>(NAK));
    } else if (packet == "9" && silenceLeft) {
      silenceLeft = false;
      reply.bytes.clear();
    }
    return reply;
  });
  std::string content;
  for (int i = 0; i < 10; ++i) content += "0123456789\r\n";
  rig.files.addFile("DATA.TXT", content);
  TransmitTransfer transfer(rig.link);
  ASSERT_EQ(transfer.PIT_TRAN(0, "DATA.TXT", 10, 10), true);

  EXPECT_EQ(rig.status(), "Success");
  // Ten records of 100 ms, four of them sent again, one ten-second wait after the fillers for
  // the unanswered packet's read. A copy after a NAK goes with its last byte held back, and
  // this terminal, framing whole units, waits for it: reading in step, it is sent no fillers
  // after a second NAK.
  EXPECT_EQ(figures.now(), "Took    0:12 Retries   5");
  EXPECT_FALSE(rig.serial.timerRunning(kFiguresTimerSlot));
}

// A dashboard's estimate is the average rate so far: a stall (a cradle pulled and plugged
// back, a run of lost packets) moves it once, not by the recent packets' rate alone.
TEST(AverageFigures, TheEstimateIsTheRecordsToGoAtTheAverageRateSoFar) {
  sim::VirtualRig rig;
  TransferFigures figures(rig.serial);
  const auto at = [&](double seconds) { rig.clock.advanceTo(VirtualClock::seconds(seconds)); };
  figures.start(100);
  EXPECT_EQ(figures.averageSecondsLeftNow(), std::nullopt);  // no record yet
  long toGo = 100;
  for (int i = 1; i <= 20; ++i) {  // ten a second for two seconds
    at(0.1 * i);
    figures.recordDone(--toGo);
    figures.refreshIfDue();
  }
  EXPECT_NEAR(static_cast<double>(*figures.averageSecondsLeftNow()), 8,
              1);  // 80 to go at ten a second
  at(22);          // twenty seconds without a record: 80 to go at 20 in 22 s
  figures.refreshIfDue();
  EXPECT_NEAR(static_cast<double>(*figures.averageSecondsLeftNow()), 88, 1);
  for (int i = 1; i <= 20; ++i) {  // ten a second again
    at(22 + 0.1 * i);
    figures.recordDone(--toGo);
    figures.refreshIfDue();
  }
  EXPECT_NEAR(static_cast<double>(*figures.averageSecondsLeftNow()), 36,
              1);  // 60 to go at 40 in 24 s
  figures.stop();
  EXPECT_EQ(figures.averageSecondsLeftNow(), std::nullopt);
}

}  // namespace
}  // namespace paxlnk::testing
