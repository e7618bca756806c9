// Stations of a site on one store, as processes with terminals on pseudo-terminals: every
// arrival in the store once, byte for byte, whatever stops when: the store stopped and started
// again mid-run, a station killed at each step of a delivery.
#include <filesystem>
#include <set>
#include <thread>

#include "site/site_fixture.h"

namespace paxlnk::site_test {
namespace {

using SiteArrivalsTest = SiteFixture;

// The arrivals in `station`'s inbox (names and content), the store's copy to compare with.
std::map<std::string, std::string> inboxOf(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[entry.path().filename()] = SiteFixture::contentOf(entry.path());
    }
  }
  return files;
}

// Each station's terminals send `files` files each, one after another on every cradle, all
// cradles at once; `between` runs after the first file of every cradle.
void sendOnEveryCradle(const std::vector<std::string>& stations, int ports, int files,
                       const std::function<void()>& between, std::vector<std::string>& expected,
                       const std::function<void(const std::string&, int, const std::string&,
                                                const std::string&)>& send) {
  for (int round = 0; round < files; ++round) {
    std::vector<std::thread> cradles;
    for (std::size_t s = 0; s < stations.size(); ++s) {
      for (int port = 1; port <= ports; ++port) {
        std::string name = "R";
        name += std::to_string(round);
        name += 'P';
        name += std::to_string(port);
        name += ".TXT";
        const std::string content =
            recordFile(20 + round * 7 + port, 10 + static_cast<int>(s) * 3, round * 10 + port);
        expected.push_back(stations[s] + "/" + name);
        cradles.emplace_back(
            [&, s, port, name, content] { send(stations[s], port, name, content); });
      }
    }
    for (std::thread& cradle : cradles) cradle.join();
    if (round == 0 && between) between();
  }
}

void expectEveryArrivalStoredOnce(SiteFixture& site, const std::string& station,
                                  std::size_t expected) {
  const auto inbox = inboxOf(site.stationPath(station, "inbox"));
  const auto stored = site.storedArrivals(station);
  EXPECT_EQ(inbox.size(), expected) << station;
  EXPECT_EQ(stored, inbox) << station;  // byte for byte, nothing more, nothing less
  EXPECT_EQ(site.countRows("SELECT count(*) FROM arrivals WHERE station = '" + station + "'"),
            static_cast<long long>(expected));
  // Nothing waits in the spool.
  std::size_t spooled = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(site.stationPath(station, "inbox/.site"))) {
    (void)entry;
    ++spooled;
  }
  EXPECT_EQ(spooled, 0u) << station;
}

TEST_F(SiteArrivalsTest, TwoStationsKeepDeliveringWhileTheStoreIsStoppedAndStartedAgain) {
  const std::vector<std::string> stations = {"north", "south"};
  std::vector<std::unique_ptr<ChildProcess>> running;
  for (const std::string& station : stations) running.push_back(startStation(station, 2));
  std::vector<std::string> expected;
  std::string error;
  const auto send = [&](const std::string& station, int port, const std::string& name,
                        const std::string& content) {
    EXPECT_EQ(sendFromTerminal(station, port, name, content), 0) << station << " " << name;
  };
  sendOnEveryCradle(
      stations, 2, 3,
      [&] {
        for (const std::string& station : stations) {
          ASSERT_TRUE(awaitLines(station, " stored inbox/", 2, 30s));
        }
        ASSERT_TRUE(store_->stopImmediately(error)) << error;
      },
      expected, send);
  // The arrivals of the rounds without a store wait in the spool, and the station says so.
  for (const std::string& station : stations) {
    ASSERT_TRUE(awaitLines(station, " - store-down .*arrivals? waits? since ", 1, 30s));
  }
  ASSERT_TRUE(store_->start(error)) << error;
  sql_ = store_->connect();
  ASSERT_TRUE(sql_);
  for (const std::string& station : stations) {
    ASSERT_TRUE(awaitLines(station, " - store-back ", 1, 60s));
    ASSERT_TRUE(awaitLines(station, " stored inbox/", 6, 60s));
  }
  for (auto& station : running) station->signal(SIGTERM);
  for (auto& station : running) EXPECT_EQ(station->wait(20s), 0);
  for (const std::string& station : stations) expectEveryArrivalStoredOnce(*this, station, 6);
  // The journal tells each delivery.
  EXPECT_NE(contentOf(stationPath("north", "station.jsonl")).find("\"event\":\"stored\""),
            std::string::npos);
}

TEST_F(SiteArrivalsTest, FourStationsWithEightTerminalsStoreEveryArrivalOnce) {
  const std::vector<std::string> stations = {"s1", "s2", "s3", "s4"};
  std::vector<std::unique_ptr<ChildProcess>> running;
  for (const std::string& station : stations) running.push_back(startStation(station, 2));
  std::vector<std::string> expected;
  sendOnEveryCradle(stations, 2, 2, nullptr, expected,
                    [&](const std::string& station, int port, const std::string& name,
                        const std::string& content) {
                      EXPECT_EQ(sendFromTerminal(station, port, name, content), 0);
                    });
  for (const std::string& station : stations) {
    ASSERT_TRUE(awaitLines(station, " stored inbox/", 4, 60s));
  }
  for (auto& station : running) station->signal(SIGTERM);
  for (auto& station : running) EXPECT_EQ(station->wait(20s), 0);
  for (const std::string& station : stations) expectEveryArrivalStoredOnce(*this, station, 4);
  // The heartbeat put every station and port in the store.
  EXPECT_EQ(countRows("SELECT count(*) FROM stations"), 4);
  EXPECT_EQ(countRows("SELECT count(*) FROM ports"), 8);
}

// A station killed at each step of a delivery: started again, it delivers what it had not,
// and what it had is not delivered twice.
class DeliveryKillTest : public SiteFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(DeliveryKillTest, AStationKilledAtTheStepDeliversOnceWhenStartedAgain) {
  const std::string step = GetParam();
  auto station = startStation("east", 1, {{"PAXLNK_SITE_PAUSE_AT", step}});
  const std::string content = recordFile(300, 60, 4);
  EXPECT_EQ(sendFromTerminal("east", 1, "DATA.TXT", content), 0);
  ASSERT_TRUE(awaitLines("east", "paused at " + step, 1, 30s, true));
  station->signal(SIGKILL);
  ASSERT_EQ(station->wait(10s), 128 + SIGKILL);
  const long long before = countRows("SELECT count(*) FROM arrivals");
  EXPECT_EQ(before, step == "deliver-committed" ? 1 : 0);

  station = startStation("east", 1);
  ASSERT_TRUE(awaitLines("east", " stored inbox/", 1, 30s));
  station->signal(SIGTERM);
  EXPECT_EQ(station->wait(20s), 0);
  expectEveryArrivalStoredOnce(*this, "east", 1);
  if (step == "deliver-committed") {
    EXPECT_EQ(countLines("east", "in the store already"), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, DeliveryKillTest,
                         ::testing::Values("deliver-begun", "deliver-committing",
                                           "deliver-committed"));

// A station killed once an arrival is in inbox/ but before the terminal's EOT is acknowledged:
// the arrival reaches the store when the station is started again, and the terminal, not
// acknowledged, sends the file again, which the inbox keeps as a second arrival: the store
// holds exactly what the inbox holds, each once.
TEST_F(SiteArrivalsTest, AStationKilledBeforeTheEndIsAcknowledgedDeliversWhatItsInboxHolds) {
  auto station = startStation("east", 1, {{"PAXLNK_SITE_PAUSE_AT", "arrival-spooled"}});
  const std::string content = recordFile(300, 60, 5);
  const std::string folder = dir_ / "east-t1";
  std::filesystem::create_directories(folder);
  writeFile(folder + "/DATA.TXT", content);
  auto terminal = startTerminal("east", 1, {"send", "DATA.TXT"});
  ASSERT_TRUE(awaitLines("east", "paused at arrival-spooled", 1, 30s, true));
  // Spooled before the end is acknowledged: the terminal still waits for its ACK (it asks
  // again only after ten seconds of silence).
  EXPECT_FALSE(terminal->wait(2s));
  station->signal(SIGKILL);
  ASSERT_EQ(station->wait(10s), 128 + SIGKILL);
  // The terminal waits for an ACK that will not come: it is put down, its file kept.
  terminal->signal(SIGKILL);
  ASSERT_TRUE(terminal->wait(10s));
  terminal.reset();
  std::filesystem::remove(link("east", 1));  // a killed paxterm leaves its link behind
  EXPECT_EQ(inboxOf(stationPath("east", "inbox")).size(), 1u);

  // The store has the arrivals once the station runs again (its delivery thread may have
  // stored the first one before the kill: either way, once).
  const auto storedCount = [&](long long wanted) {
    for (int i = 0; i < 600; ++i) {
      if (countRows("SELECT count(*) FROM arrivals") >= wanted) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  };
  station = startStation("east", 1);
  ASSERT_TRUE(storedCount(1)) << logOf("east");
  EXPECT_EQ(sendFromTerminal("east", 1, "DATA.TXT", content), 0);
  ASSERT_TRUE(storedCount(2)) << logOf("east");
  station->signal(SIGTERM);
  EXPECT_EQ(station->wait(20s), 0);
  expectEveryArrivalStoredOnce(*this, "east", 2);
  for (const auto& [name, stored] : storedArrivals("east")) EXPECT_EQ(stored, content) << name;
}

}  // namespace
}  // namespace paxlnk::site_test

namespace paxlnk::site_test {
namespace {

// The store stopped (as if its machine lost power) while a delivery's transaction is open, or
// while its COMMIT is on its way: the station says the store is down, and once it is back the
// arrival is there once.
class StoreStoppedMidDeliveryTest : public SiteFixture,
                                    public ::testing::WithParamInterface<const char*> {};

TEST_P(StoreStoppedMidDeliveryTest, TheArrivalIsStoredOnceWhenTheStoreIsBack) {
  const std::string step = GetParam();
  const std::string resume = dir_ / "resume";
  auto station = startStation(
      "east", 1, {{"PAXLNK_SITE_PAUSE_AT", step}, {"PAXLNK_SITE_RESUME_FILE", resume}});
  EXPECT_EQ(sendFromTerminal("east", 1, "DATA.TXT", recordFile(200, 40, 9)), 0);
  ASSERT_TRUE(awaitLines("east", "paused at " + step, 1, 30s, true));
  std::string error;
  ASSERT_TRUE(store_->stopImmediately(error)) << error;
  writeFile(resume, "");
  ASSERT_TRUE(awaitLines("east", " - store-down ", 1, 30s));
  ASSERT_TRUE(store_->start(error)) << error;
  sql_ = store_->connect();
  ASSERT_TRUE(sql_);
  ASSERT_TRUE(awaitLines("east", " - store-back ", 1, 60s));
  ASSERT_TRUE(awaitLines("east", " stored inbox/", 1, 30s));
  station->signal(SIGTERM);
  EXPECT_EQ(station->wait(20s), 0);
  expectEveryArrivalStoredOnce(*this, "east", 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, StoreStoppedMidDeliveryTest,
                         ::testing::Values("deliver-begun", "deliver-committing"));

}  // namespace
}  // namespace paxlnk::site_test

namespace paxlnk::site_test {
namespace {

// A store that answers but refuses the delivery (the station's role may not insert): told
// once, tried again with a growing pause rather than at once, and delivered once it may.
TEST_F(SiteArrivalsTest, AStoreThatRefusesIsToldOnceAndTriedAgainUntilItTakesTheArrival) {
  std::string error;
  ASSERT_TRUE(sql_->run("CREATE ROLE clerk LOGIN", error)) << error;
  ASSERT_TRUE(sql_->run("GRANT SELECT ON ALL TABLES IN SCHEMA public TO clerk", error)) << error;
  ASSERT_TRUE(sql_->run("GRANT INSERT, UPDATE ON stations, arrival_chunks TO clerk", error))
      << error;
  ASSERT_TRUE(sql_->run("GRANT UPDATE ON outbox TO clerk", error)) << error;
  ASSERT_TRUE(sql_->run("GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO clerk", error)) << error;
  auto station =
      startStation("east", 1, {}, "host=" + store_->socketFolder() + " user=clerk dbname=postgres");
  const std::string content = recordFile(50, 30, 5);
  EXPECT_EQ(sendFromTerminal("east", 1, "DATA.TXT", content), 0);  // the port is not held up
  ASSERT_TRUE(awaitLines("east",
                         " - store-down .*permission denied for table arrivals; 1 "
                         "arrival waits since ",
                         1, 30s));
  // Each refused try is a transaction rolled back: with a pause from 1 s growing, a handful in
  // 6 s (a try at once again and again would be thousands).
  const std::string rollbacks =
      "SELECT xact_rollback FROM pg_stat_database WHERE datname = 'postgres'";
  const long long before = countRows(rollbacks);
  std::this_thread::sleep_for(6s);
  EXPECT_LT(countRows(rollbacks) - before, 20);
  EXPECT_EQ(countLines("east", " - store-(down|back) "), 1u);
  EXPECT_EQ(countRows("SELECT count(*) FROM arrivals"), 0);
  // Its ports' rows refused too: told once, however many heartbeats.
  EXPECT_EQ(countLines("east",
                       " - failed the store refuses the station's heartbeat: "
                       ".*permission denied for table ports"),
            1u);
  ASSERT_TRUE(sql_->run("GRANT INSERT, UPDATE ON arrivals, ports TO clerk", error)) << error;
  ASSERT_TRUE(awaitLines("east", " stored inbox/", 1, 40s));
  ASSERT_TRUE(awaitLines("east", " - store-back ", 1, 10s));
  station->signal(SIGTERM);
  EXPECT_EQ(station->wait(20s), 0);
  expectEveryArrivalStoredOnce(*this, "east", 1);
}

}  // namespace
}  // namespace paxlnk::site_test

namespace paxlnk::site_test {
namespace {

// Without a store (PAXLNK_SITE empty, as unset) a station works on its folders alone: no spool,
// no row, no line about a store.
TEST_F(SiteArrivalsTest, WithoutAStoreTheStationKeepsToItsFolders) {
  auto station = startStation("alone", 1, {{"PAXLNK_SITE", ""}});
  EXPECT_EQ(sendFromTerminal("alone", 1, "DATA.TXT", recordFile(8, 12, 2)), 0);
  ASSERT_TRUE(awaitLines("alone", " COM1 received DATA.TXT", 1, 30s));
  station->signal(SIGTERM);
  EXPECT_EQ(station->wait(20s), 0);
  EXPECT_FALSE(std::filesystem::exists(stationPath("alone", "inbox/.site")));
  EXPECT_FALSE(std::filesystem::exists(stationPath("alone", "outbox/.site")));
  EXPECT_EQ(countLines("alone", " (stored|store-down|store-back) "), 0u);
  EXPECT_EQ(countRows("SELECT count(*) FROM stations"), 0);
  EXPECT_EQ(countRows("SELECT count(*) FROM arrivals"), 0);
}

}  // namespace
}  // namespace paxlnk::site_test
