// A station's port served by its worker in virtual time: arrivals under names of their own, a
// repeated termination answered, a transfer held while the cradle is away, the outbox's file
// for a terminal that calls.
#include "station/port_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "protocol/packets.h"
#include "sim/virtual_link/sending_terminal.h"
#include "sim/virtual_link/timed_receiving_terminal.h"
#include "station/json_log_line.h"
#include "tests/station/station_rig.h"

namespace paxlnk {
namespace {

using sim::VirtualClock;
using testing::numberedRecords;
using testing::StationRig;
using testing::storedFile;

const std::string kArrival = "inbox/20261225T194501Z-COM1-DATA.TXT";

// The words of the events, in order, as the log lines give them.
std::vector<std::string> wordsOf(const std::vector<StationEvent>& events) {
  std::vector<std::string> words;
  for (const StationEvent& event : events) words.emplace_back(eventWord(event.kind));
  return words;
}

// A sending terminal that resends after ten seconds of silence, as a terminal does.
sim::SendingTerminal terminalSending(const std::string& name,
                                     const std::vector<std::string>& records) {
  auto terminal =
      sim::SendingTerminal::forRecords(name, static_cast<long>(records.front().size()), records);
  terminal.resendAfter(VirtualClock::seconds(10));
  return terminal;
}

// Hears what the computer sends as `inner` does, but misses the `skip`-th ACK (from 1).
class MissesAnAck final : public sim::Terminal {
 public:
  MissesAnAck(sim::Terminal& inner, int skip) : inner_(inner), skip_(skip) {}
  void fromComputer(sim::VirtualLink& link, unsigned char byte) override {
    if (byte == ACK && ++acks_ == skip_) return;
    inner_.fromComputer(link, byte);
  }

 private:
  sim::Terminal& inner_;
  int skip_;
  int acks_ = 0;
};

TEST(PortWorker, TheSameNameTwiceInOneSecondIsKeptTwice) {
  StationRig rig;
  const std::vector<std::string> first = numberedRecords(5, 20);
  const std::vector<std::string> second = numberedRecords(7, 20);
  auto one = terminalSending("DATA.TXT", first);
  auto other = terminalSending("DATA.TXT", second);
  rig.link.setTerminal(&one);
  // The other terminal takes the cradle while the port lingers after the first arrival.
  rig.link.at(VirtualClock::seconds(5),
              [&other](sim::VirtualLink& link) { link.setTerminal(&other); });
  rig.runUntil(VirtualClock::seconds(40));

  EXPECT_EQ(rig.files.content(kArrival), storedFile(first));
  EXPECT_EQ(rig.files.content("inbox/20261225T194501Z-COM1-2-DATA.TXT"), storedFile(second));
  EXPECT_EQ(wordsOf(rig.events), (std::vector<std::string>{"waiting", "receiving", "received",
                                                           "receiving", "received"}));
  // Each arrival's JSON line, synced, before it was reported done.
  const std::string journal = rig.files.syncedContent("station.jsonl");
  EXPECT_EQ(journal, jsonLogLine(rig.eventsOf(StationEventKind::Received)[0]) +
                         jsonLogLine(rig.eventsOf(StationEventKind::Received)[1]));
  EXPECT_TRUE(rig.filesIn("inbox/.part").empty());
}

TEST(PortWorker, AnEotSentAgainAfterTheArrivalIsAnsweredAndNothingArrivesTwice) {
  StationRig rig;
  const std::vector<std::string> records = numberedRecords(3, 12);
  auto terminal = terminalSending("DATA.TXT", records);
  // Sizing, three records, termination: the fifth ACK, the termination's, is lost.
  MissesAnAck deaf(terminal, 5);
  rig.link.setTerminal(&deaf);
  rig.runUntil(VirtualClock::seconds(40));
  EXPECT_TRUE(terminal.finished());
  EXPECT_EQ(rig.eventsOf(StationEventKind::Received).size(), 1u);
  EXPECT_EQ(rig.filesIn("inbox"), std::vector<std::string>{kArrival});
}

// The cradle goes mid-transfer and comes back: the transfer goes on where it stopped; the
// terminal's copy of the packet whose ACK was lost is a repeat, and no record is kept twice.
TEST(PortWorker, ATransferWhoseCradleComesBackInTimeGoesOn) {
  const struct {
    const char* what;
    double lostAt;
    double gap;
  } cases[] = {
      {"back within a second", 1.3, 0.8},
      {"back after three of the terminal's waits", 1.5, 35},
      {"back just before the terminal gives up", 1.2, 95},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StationRig rig;
    const std::vector<std::string> records = numberedRecords(60, 40);
    auto terminal = terminalSending("DATA.TXT", records);
    rig.link.setTerminal(&terminal);
    rig.link.loseLineAt(VirtualClock::seconds(c.lostAt), /*reported=*/true);
    rig.link.at(VirtualClock::seconds(c.lostAt + c.gap),
                [](sim::VirtualLink& link) { link.restoreLine(); });
    rig.runUntil(VirtualClock::seconds(c.lostAt + c.gap + 40));

    EXPECT_TRUE(terminal.finished());
    EXPECT_EQ(rig.files.content(kArrival), storedFile(records));
    EXPECT_EQ(wordsOf(rig.events),
              (std::vector<std::string>{"waiting", "receiving", "gone", "back", "received"}));
  }
}

// The terminal gives up after its ten attempts: back after that, the cradle has nothing to
// go on with.
TEST(PortWorker, ATransferWhoseCradleStaysAwayFailsWithItsRecordsKept) {
  StationRig rig;
  rig.wallFollowsLine = true;
  const std::vector<std::string> records = numberedRecords(60, 40);
  auto terminal = terminalSending("DATA.TXT", records);
  rig.link.setTerminal(&terminal);
  rig.link.loseLineAt(VirtualClock::seconds(1.5), /*reported=*/true);
  rig.link.at(VirtualClock::seconds(140), [](sim::VirtualLink& link) { link.restoreLine(); });
  rig.runUntil(VirtualClock::seconds(150));

  EXPECT_TRUE(terminal.gaveUp());
  EXPECT_EQ(wordsOf(rig.events), (std::vector<std::string>{"waiting", "receiving", "gone", "failed",
                                                           "back", "waiting"}));
  const StationEvent gone = rig.eventsOf(StationEventKind::Gone).at(0);
  const StationEvent failed = rig.eventsOf(StationEventKind::Failed).at(0);
  // Held as long as the terminal goes on resending: ten attempts of ten seconds.
  EXPECT_GE(failed.time - gone.time, std::chrono::seconds(100));
  EXPECT_LT(failed.time - gone.time, std::chrono::seconds(103));
  ASSERT_TRUE(failed.path && failed.records);
  EXPECT_EQ(*failed.cause, "the line was lost, in the data stage");
  // What arrived before the cradle went is in the part file the event names.
  const std::string kept = rig.files.content(*failed.path).value_or("");
  EXPECT_EQ(kept, storedFile(std::vector<std::string>(records.begin(),
                                                      records.begin() + *failed.records)));
  EXPECT_GT(*failed.records, 0);
  EXPECT_EQ(failed.path->rfind("inbox/.part/", 0), 0u);
}

TEST(PortWorker, ATerminalThatCallsGetsTheOutboxFileForItsPortFirst) {
  StationRig rig;
  const std::vector<std::string> own = numberedRecords(4, 10);
  rig.files.setNow(testing::kStationTime - std::chrono::minutes(5));
  rig.files.addDirectory("outbox/COM1");
  rig.files.addFile("outbox/COM1/OWN.TXT", storedFile(own));
  rig.files.addFile("outbox/ANY.TXT", storedFile(numberedRecords(2, 10)));
  rig.files.setNow(testing::kStationTime);
  sim::TimedReceivingTerminal terminal;
  rig.link.setTerminal(&terminal);
  terminal.ready(rig.link, VirtualClock::seconds(3));
  rig.runUntil(VirtualClock::seconds(30));

  EXPECT_TRUE(terminal.terminated());
  EXPECT_EQ(terminal.records(), std::vector<Bytes>(own.begin(), own.end()));
  EXPECT_EQ(wordsOf(rig.events), (std::vector<std::string>{"waiting", "sending", "sent"}));
  EXPECT_EQ(rig.eventsOf(StationEventKind::Sent).at(0).path,
            "outbox/sent/20261225T194501Z-COM1-OWN.TXT");
  EXPECT_TRUE(rig.files.exists("outbox/sent/20261225T194501Z-COM1-OWN.TXT"));
  EXPECT_TRUE(rig.files.exists("outbox/ANY.TXT"));  // for the next call
}

// The cradle of a terminal being sent to goes and comes back: the send goes on, and the
// terminal holds each record once.
TEST(PortWorker, ASendingWhoseCradleComesBackInTimeGoesOn) {
  StationRig rig;
  // About four seconds of records at 19200 bit/s, from the call at about 5 s.
  const std::vector<std::string> records = numberedRecords(200, 30);
  rig.files.setNow(testing::kStationTime - std::chrono::minutes(5));
  rig.files.addFile("outbox/ORDER.TXT", storedFile(records));
  rig.files.setNow(testing::kStationTime);
  sim::TimedReceivingTerminal terminal;
  rig.link.setTerminal(&terminal);
  terminal.ready(rig.link, VirtualClock::seconds(3));
  rig.link.loseLineAt(VirtualClock::seconds(6.5), /*reported=*/true);
  rig.link.at(VirtualClock::seconds(8), [](sim::VirtualLink& link) { link.restoreLine(); });
  rig.runUntil(VirtualClock::seconds(60));

  EXPECT_TRUE(terminal.terminated());
  EXPECT_EQ(terminal.records(), std::vector<Bytes>(records.begin(), records.end()));
  EXPECT_EQ(wordsOf(rig.events),
            (std::vector<std::string>{"waiting", "sending", "gone", "back", "sent"}));
}

// The terminal calls every two seconds; the station answers each call (a file may have come
// meanwhile), tells of the caller once, and sends the file that came while it called.
TEST(PortWorker, ACallerWithNothingToGetIsToldOnceHoweverOftenItCalls) {
  StationRig rig;
  rig.wallFollowsLine = true;
  sim::TimedReceivingTerminal terminal;  // calls every two seconds, for as long as it runs
  rig.link.setTerminal(&terminal);
  terminal.ready(rig.link, VirtualClock::seconds(3));
  const std::string late = storedFile({"a file that came while it called"});
  rig.link.at(VirtualClock::seconds(40), [&](sim::VirtualLink&) {
    rig.files.setNow(testing::kStationTime - std::chrono::minutes(5));
    rig.files.addFile("outbox/LATE.TXT", late);
    rig.files.setNow(testing::kStationTime);
    // Measured at once, as the station's measuring thread does within half a second.
    rig.outbox.measureWaiting({"COM1"}, testing::kStationTime + std::chrono::seconds(40), {});
  });
  rig.runUntil(VirtualClock::seconds(60));

  const std::vector<StationEvent> waiting = rig.eventsOf(StationEventKind::Waiting);
  ASSERT_EQ(waiting.size(), 2u);  // the port's first offer, and the call
  EXPECT_EQ(waiting[1].cause, "a terminal called; nothing waits for COM1 in outbox/");
  EXPECT_EQ(wordsOf(rig.events),
            (std::vector<std::string>{"waiting", "waiting", "sending", "sent"}));
  EXPECT_GT(rig.eventsOf(StationEventKind::Sending).at(0).time - waiting[1].time,
            std::chrono::seconds(30))
      << "sent once it came, to a call after it";
  EXPECT_TRUE(terminal.terminated());
  EXPECT_EQ(terminal.records(), std::vector<Bytes>{Bytes("a file that came while it called")});
}

// The row the dashboard shows while a file arrives goes from 0 to 100 percent of the records
// announced, as the transfer tells them done.
TEST(PortWorker, AReceivingRowShowsTheShareOfTheRecordsDone) {
  StationRig rig;
  const std::vector<std::string> records = numberedRecords(200, 40);
  auto terminal = terminalSending("DATA.TXT", records);
  rig.link.setTerminal(&terminal);
  std::vector<int> shown;
  for (double at = 0.1; at < 20; at += 0.1) {
    rig.link.at(VirtualClock::seconds(at), [&](sim::VirtualLink&) {
      const PortState state = rig.model.view(testing::kStationTime).ports.at(0).state;
      if (const auto* receiving = std::get_if<port_state::Receiving>(&state)) {
        shown.push_back(receiving->percent);
      }
    });
  }
  rig.runUntil(VirtualClock::seconds(30));

  ASSERT_EQ(rig.files.content(kArrival), storedFile(records));
  ASSERT_GE(shown.size(), 3u);
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](int p) { return p > 10 && p < 90; }));
  EXPECT_LE(shown.back(), 100);
}

}  // namespace
}  // namespace paxlnk
