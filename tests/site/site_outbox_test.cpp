// The store's outbox at the level of its claims, in one process: stations racing for rows,
// failures counted to the row's end, new rows heard of at once.
#include "site/site_outbox.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "files/file_system.h"
#include "site/site_fixture.h"
#include "site/site_link.h"
#include "station/outbox.h"
#include "station/station_model.h"
#include "station/station_recorder.h"
#include "station/synced_line_log.h"

namespace paxlnk::site_test {
namespace {

// A station's side of the store without its ports: its model, journal, link and outbox, in
// the test's folder (SiteLink and SiteOutbox work in the current directory, as a station does).
struct StationSide {
  StationSide(const std::string& conninfo, const std::string& name,
              std::chrono::seconds lease = std::chrono::seconds(60))
      : model(std::vector<StationPortName>{{"COM1", "/dev/null"}}) {
    std::string error;
    journal = SyncedLineLog::open(posixFileSystem(), name + ".jsonl", error);
    recorder = std::make_unique<StationRecorder>(model, *journal);
    link = std::make_unique<SiteLink>(SiteSettings{conninfo, name, lease}, model, *recorder);
    EXPECT_TRUE(link->start(error)) << error;
    outbox = std::make_unique<SiteOutbox>(*link, posixFileSystem());
    for (int i = 0; i < 500 && !link->storeUp(); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(link->storeUp());
  }

  // Until the station has heard of the rows queued (NOTIFY): its ports ask the store only then.
  void awaitRows() {
    for (int i = 0; i < 500 && !link->outboxMayHold(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(link->outboxMayHold());
  }

  StationModel model;
  std::unique_ptr<SyncedLineLog> journal;
  std::unique_ptr<StationRecorder> recorder;
  std::unique_ptr<SiteLink> link;
  std::unique_ptr<SiteOutbox> outbox;
};

class SiteOutboxTest : public SiteFixture {
 protected:
  void SetUp() override {
    SiteFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    std::filesystem::create_directories("inbox");
    std::filesystem::create_directories("outbox");
  }
  const WallTime now_ = std::chrono::system_clock::now();
};

TEST_F(SiteOutboxTest, TwoStationsRacingForEachOfAThousandRowsSendEachOnce) {
  constexpr int kRows = 1000;
  StationSide north(store_->conninfo(), "north");
  StationSide south(store_->conninfo(), "south");
  const PgResult queued = sql_->exec(
      "WITH r AS (INSERT INTO outbox (name, size, sha256)"
      " SELECT 'ROW' || i || '.TXT', 6, encode(sha256(('row ' || i)::bytea), 'hex')"
      " FROM generate_series(1, " +
      std::to_string(kRows) +
      ") AS i RETURNING id, name)"
      " INSERT INTO outbox_chunks (outbox_id, seq, data)"
      " SELECT id, 0, ('row ' || substr(name, 4, length(name) - 7))::bytea FROM r");
  ASSERT_TRUE(queued.ok()) << queued.error();
  north.awaitRows();
  south.awaitRows();

  // Both stations' terminals call at once, again and again, until nothing is left.
  std::atomic<int> sent[2] = {0, 0};
  std::atomic<int> wrong{0};
  const auto calls = [&](StationSide& side, int who) {
    for (;;) {
      OutboxPick pick = side.outbox->claimNext("COM1", now_);
      if (!pick.errors.empty()) ADD_FAILURE() << pick.errors.front();
      if (!pick.file) return;
      // The copy the transfer would send is the row's content.
      const std::string number = pick.file->name.substr(3, pick.file->name.size() - 7);
      if (contentOf(pick.file->path) != "row " + number) ++wrong;
      std::string placed;
      std::string error;
      EXPECT_TRUE(side.outbox->markSent(*pick.file, now_, placed, error));
      EXPECT_EQ(error, "");
      ++sent[who];
    }
  };
  std::thread first(calls, std::ref(north), 0);
  std::thread second(calls, std::ref(south), 1);
  first.join();
  second.join();

  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(sent[0] + sent[1], kRows);
  EXPECT_GT(sent[0].load(), 0);  // a race, not one station alone
  EXPECT_GT(sent[1].load(), 0);
  // Each row sent once, by the station that claimed it once.
  EXPECT_EQ(countRows("SELECT count(*) FROM outbox WHERE state = 'sent' AND claims = 1"
                      " AND sent_port = 'COM1' AND sent_at IS NOT NULL"),
            kRows);
  EXPECT_EQ(countRows("SELECT count(*) FROM outbox WHERE sent_station = 'north'"), sent[0].load());
}

// A lease of 2 s held for three times as long by a station that lives: renewed, never taken
// over. Once the station is gone (its link stopped, as a killed station's is), it runs out
// and the other station takes the row.
TEST_F(SiteOutboxTest, ALiveStationsLeaseIsRenewedAndADeadOnesRunsOut) {
  StationSide north(store_->conninfo(), "north", 2s);
  StationSide south(store_->conninfo(), "south", 2s);
  const long long id = queueInStore("LONG.TXT", "l\r\n");
  north.awaitRows();
  OutboxPick held = north.outbox->claimNext("COM1", now_);
  ASSERT_TRUE(held.file);
  south.awaitRows();  // the row being sent counts: its lease may run out
  const auto until = std::chrono::steady_clock::now() + 6s;
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_FALSE(south.outbox->claimNext("COM1", now_).file);
    std::this_thread::sleep_for(200ms);
  }
  north.link->stop();
  const auto since = std::chrono::steady_clock::now();
  OutboxPick taken;
  while (!taken.file && std::chrono::steady_clock::now() - since < 20s) {
    std::this_thread::sleep_for(100ms);
    taken = south.outbox->claimNext("COM1", now_);
  }
  ASSERT_TRUE(taken.file);
  EXPECT_GE(std::chrono::steady_clock::now() - since, 1s);  // not before the lease ran out
  std::string placed;
  std::string error;
  south.outbox->markSent(*taken.file, now_, placed, error);
  EXPECT_EQ(error, "");
  // North's late word about its claim changes nothing.
  EXPECT_FALSE(north.outbox->giveBack(*held.file, error));
  EXPECT_EQ(countRows("SELECT count(*) FROM outbox WHERE id = " + std::to_string(id) +
                      " AND state = 'sent' AND sent_station = 'south' AND claims = 2"),
            1);
}

TEST_F(SiteOutboxTest, TheThirdFailureMovesTheRowToFailedWithItsReason) {
  StationSide station(store_->conninfo(), "north");
  const long long id = queueInStore("PRICES.TXT", "1.20\r\n3.40\r\n", "north", "COM1");
  for (int attempt = 1; attempt <= 3; ++attempt) {
    station.awaitRows();
    OutboxPick pick = station.outbox->claimNext("COM1", now_);
    ASSERT_TRUE(pick.file) << "attempt " << attempt;
    EXPECT_EQ(pick.file->format.records, 2);  // measured, as outbox/ measures a file
    EXPECT_EQ(pick.file->format.recordLength, 4);
    const OutboxSource::FailureOutcome outcome =
        station.outbox->markFailed(*pick.file, now_, "no answer after 10 attempts");
    EXPECT_EQ(outcome.failures, attempt);
    EXPECT_EQ(outcome.setAside, attempt == 3);
  }
  EXPECT_FALSE(station.outbox->claimNext("COM1", now_).file);
  EXPECT_EQ(countRows("SELECT count(*) FROM outbox WHERE id = " + std::to_string(id) +
                      " AND state = 'failed' AND failures = 3 AND failed_at IS NOT NULL"
                      " AND reason = 'no answer after 10 attempts'"),
            1);
}

TEST_F(SiteOutboxTest, RowsGoToTheirPortThenTheirStationThenAnyAndOthersAreLeft) {
  StationSide station(store_->conninfo(), "north");
  const long long any = queueInStore("ANY.TXT", "a\r\n");
  const long long forStation = queueInStore("STATION.TXT", "s\r\n", "north");
  queueInStore("OTHER.TXT", "o\r\n", "south");
  queueInStore("COM2.TXT", "2\r\n", "north", "COM2");
  const long long forPort = queueInStore("PORT.TXT", "p\r\n", "north", "COM1");
  station.awaitRows();
  std::vector<std::string> order;
  std::string placed;
  std::string error;
  for (OutboxPick pick = station.outbox->claimNext("COM1", now_); pick.file;
       pick = station.outbox->claimNext("COM1", now_)) {
    order.push_back(pick.file->name);
    station.outbox->markSent(*pick.file, now_, placed, error);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"PORT.TXT", "STATION.TXT", "ANY.TXT"}));
  EXPECT_EQ(countRows("SELECT count(*) FROM outbox WHERE state = 'waiting'"), 2);
  (void)any;
  (void)forStation;
  (void)forPort;
}

TEST_F(SiteOutboxTest, AHostileOrOverlongNameIsFailedAtOnce) {
  StationSide station(store_->conninfo(), "north");
  queueInStore("../../etc/passwd", "x\r\n");
  queueInStore(std::string(33, 'N'), "x\r\n");
  station.awaitRows();
  for (int i = 0; i < 2; ++i) {
    OutboxPick pick = station.outbox->claimNext("COM1", now_);
    EXPECT_FALSE(pick.file);
    ASSERT_EQ(pick.setAside.size(), 1u);
  }
  EXPECT_EQ(countRows("SELECT count(*) FROM outbox WHERE state = 'failed' AND reason <> ''"), 2);
  EXPECT_FALSE(std::filesystem::exists("etc"));
}

// A station's look at the store's outbox finds nothing; a row queued then is heard of by
// LISTEN/NOTIFY long before the slow poll would look again.
TEST_F(SiteOutboxTest, ANewRowIsHeardOfAtOnce) {
  StationSide station(store_->conninfo(), "north");
  for (int i = 0; i < 250 && station.link->outboxMayHold(); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_FALSE(station.link->outboxMayHold());
  const auto queuedAt = std::chrono::steady_clock::now();
  queueInStore("NEW.TXT", "n\r\n", "north");
  while (!station.link->outboxMayHold() &&
         std::chrono::steady_clock::now() - queuedAt < kOutboxPoll) {
    std::this_thread::sleep_for(10ms);
  }
  // Heard of well within the poll's period (a loaded machine may take a second or two).
  EXPECT_LT(std::chrono::steady_clock::now() - queuedAt, kOutboxPoll * 2 / 3);
  EXPECT_TRUE(station.outbox->claimNext("COM1", now_).file);
}

}  // namespace
}  // namespace paxlnk::site_test
