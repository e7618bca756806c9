// A primary and a streaming standby: the primary killed mid-run and the standby promoted; the
// stations, on a connection string naming both, go on with nothing lost or doubled.
#include <filesystem>
#include <thread>

#include "site/site_fixture.h"

namespace paxlnk::site_test {
namespace {

class SiteFailoverTest : public SiteFixture {
 protected:
  // A synchronous streaming standby of the store: a commit is acknowledged once the standby
  // has it, so what a station was told is stored survives the primary.
  void SetUp() override {
    SiteFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string error;
    std::filesystem::create_directory(dir_ / "standby");
    standby_ = PgCluster::standbyOf(*store_, dir_ / "standby", error);
    ASSERT_TRUE(standby_) << error;
    ASSERT_TRUE(sql_->run("ALTER SYSTEM SET synchronous_standby_names = '*'", error)) << error;
    ASSERT_TRUE(sql_->run("SELECT pg_reload_conf()", error)) << error;
    for (int i = 0; i < 500; ++i) {
      const PgResult sync =
          sql_->exec("SELECT count(*) FROM pg_stat_replication WHERE sync_state = 'sync'");
      if (sync.ok() && sync.text(0, 0) == "1") break;
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(countRows("SELECT count(*) FROM pg_stat_replication WHERE sync_state = 'sync'"), 1);
    both_ = "host=" + store_->socketFolder() + "," + standby_->socketFolder() +
            " user=paxlnk dbname=postgres target_session_attrs=read-write connect_timeout=2";
  }

  std::unique_ptr<PgCluster> standby_;
  std::string both_;  // the stations' connection string, naming both hosts
};

// The primary killed while a delivery's COMMIT is on its way, the standby promoted: the
// transaction died with the primary, and the station delivers the arrival again, once.
TEST_F(SiteFailoverTest, ADeliveryCutByThePrimarysDeathIsMadeOnceOnThePromotedStandby) {
  const std::string resume = dir_ / "resume";
  auto station = startStation(
      "east", 1,
      {{"PAXLNK_SITE_PAUSE_AT", "deliver-committing"}, {"PAXLNK_SITE_RESUME_FILE", resume}}, both_);
  const std::string content = recordFile(60, 30, 8);
  EXPECT_EQ(sendFromTerminal("east", 1, "FIRST.TXT", content), 0);
  ASSERT_TRUE(awaitLines("east", "paused at deliver-committing", 1, 30s, true));
  std::string error;
  ASSERT_TRUE(store_->stopImmediately(error)) << error;
  ASSERT_TRUE(standby_->promote(error)) << error;
  writeFile(resume, "");
  ASSERT_TRUE(awaitLines("east", " stored inbox/", 1, 60s));
  EXPECT_EQ(sendFromTerminal("east", 1, "SECOND.TXT", recordFile(10, 20, 9)), 0);
  ASSERT_TRUE(awaitLines("east", " stored inbox/", 2, 60s));
  station->signal(SIGTERM);
  EXPECT_EQ(station->wait(20s), 0);
  sql_ = standby_->connect();
  ASSERT_TRUE(sql_);
  std::map<std::string, std::string> inbox;
  for (const auto& entry : std::filesystem::directory_iterator(stationPath("east", "inbox"))) {
    if (entry.is_regular_file()) inbox[entry.path().filename()] = contentOf(entry.path());
  }
  EXPECT_EQ(inbox.size(), 2u);
  EXPECT_EQ(storedArrivals("east"), inbox);
  EXPECT_EQ(countRows("SELECT count(*) FROM arrivals"), 2);
}

TEST_F(SiteFailoverTest, StationsOnBothHostsGoOnAfterTheStandbyIsPromoted) {
  std::string error;
  std::unique_ptr<PgCluster>& standby = standby_;
  const std::string& both = both_;
  const std::vector<std::string> stations = {"north", "south"};
  std::vector<std::unique_ptr<ChildProcess>> running;
  for (const std::string& station : stations) running.push_back(startStation(station, 1, {}, both));
  const auto round = [&](int number) {
    std::vector<std::thread> cradles;
    for (const std::string& station : stations) {
      cradles.emplace_back([&, station] {
        std::string name = "R";
        name += std::to_string(number);
        name += ".TXT";
        EXPECT_EQ(sendFromTerminal(station, 1, name, recordFile(40, 24, number)), 0);
      });
    }
    for (std::thread& cradle : cradles) cradle.join();
  };
  round(1);
  for (const std::string& station : stations) {
    ASSERT_TRUE(awaitLines(station, " stored inbox/", 1, 30s));
  }
  ASSERT_TRUE(store_->stopImmediately(error)) << error;
  round(2);  // with no store that takes writes
  ASSERT_TRUE(standby->promote(error)) << error;
  round(3);
  for (const std::string& station : stations) {
    ASSERT_TRUE(awaitLines(station, " stored inbox/", 3, 90s));
    // The second round's arrival found no primary, and then the promoted standby.
    EXPECT_EQ(countLines(station, " - store-down "), 1u) << logOf(station);
    EXPECT_EQ(countLines(station, " - store-back .*" + standby->socketFolder()), 1u);
  }
  for (auto& station : running) station->signal(SIGTERM);
  for (auto& station : running) EXPECT_EQ(station->wait(20s), 0);

  sql_ = standby->connect();
  ASSERT_TRUE(sql_);
  for (const std::string& station : stations) {
    std::map<std::string, std::string> inbox;
    for (const auto& entry : std::filesystem::directory_iterator(stationPath(station, "inbox"))) {
      if (entry.is_regular_file()) inbox[entry.path().filename()] = contentOf(entry.path());
    }
    EXPECT_EQ(inbox.size(), 3u);
    EXPECT_EQ(storedArrivals(station), inbox) << station;
  }
  EXPECT_EQ(countRows("SELECT count(*) FROM arrivals"), 6);
}

}  // namespace
}  // namespace paxlnk::site_test
