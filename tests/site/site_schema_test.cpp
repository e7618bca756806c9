// The store's schema as the program makes it: stations that start together migrate it once,
// and a store at a newer version than the program knows is used as it is.
#include "site/site_schema.h"

#include <thread>

#include "site/site_fixture.h"

namespace paxlnk::site_test {
namespace {

class SiteSchemaTest : public SiteFixture {
 protected:
  // A connection to a new, empty database of the cluster.
  std::unique_ptr<PgConnection> freshDatabase(const std::string& name) {
    std::string error;
    EXPECT_TRUE(sql_->run("CREATE DATABASE " + name, error)) << error;
    return PgConnection::open("host=" + store_->socketFolder() + " user=paxlnk dbname=" + name,
                              error);
  }
};

TEST_F(SiteSchemaTest, StationsStartingTogetherMigrateOnce) {
  std::vector<std::unique_ptr<PgConnection>> stations;
  std::string error;
  ASSERT_TRUE(freshDatabase("fresh"));
  for (int i = 0; i < 6; ++i) {
    stations.push_back(
        PgConnection::open("host=" + store_->socketFolder() + " user=paxlnk dbname=fresh", error));
    ASSERT_TRUE(stations.back()) << error;
  }
  std::vector<std::thread> starting;
  std::vector<std::string> errors(stations.size());
  std::vector<int> migrated(stations.size(), 0);
  for (std::size_t i = 0; i < stations.size(); ++i) {
    starting.emplace_back(
        [&, i] { migrated[i] = migrateSiteSchema(*stations[i], errors[i]) ? 1 : 0; });
  }
  for (std::thread& thread : starting) thread.join();
  for (std::size_t i = 0; i < stations.size(); ++i) EXPECT_EQ(migrated[i], 1) << errors[i];
  const PgResult versions = stations[0]->exec("SELECT version FROM paxlnk_schema");
  ASSERT_TRUE(versions.ok()) << versions.error();
  ASSERT_EQ(versions.rows(), 1);
  EXPECT_EQ(versions.number(0, 0), kSiteSchemaVersion);
  EXPECT_TRUE(
      stations[0]->run("SELECT id, station, inbox_name, sha256, journal FROM arrivals", error))
      << error;
}

TEST_F(SiteSchemaTest, AStoreAtANewerVersionIsUsedAsItIs) {
  std::string error;
  // A newer program added a table and a column; this one finds its own as they were.
  ASSERT_TRUE(sql_->run("ALTER TABLE arrivals ADD COLUMN batch text", error)) << error;
  ASSERT_TRUE(sql_->run(
      "INSERT INTO paxlnk_schema (version) VALUES (" + std::to_string(kSiteSchemaVersion + 1) + ")",
      error))
      << error;
  ASSERT_TRUE(migrateSiteSchema(*sql_, error)) << error;
  EXPECT_EQ(countRows("SELECT max(version) FROM paxlnk_schema"), kSiteSchemaVersion + 1);
  auto station = startStation("north", 1);
  EXPECT_EQ(sendFromTerminal("north", 1, "DATA.TXT", recordFile(5, 10, 1)), 0);
  ASSERT_TRUE(awaitLines("north", " stored inbox/", 1, 30s));
  station->signal(SIGTERM);
  EXPECT_EQ(station->wait(20s), 0);
  EXPECT_EQ(countRows("SELECT count(*) FROM arrivals WHERE batch IS NULL"), 1);
}

}  // namespace
}  // namespace paxlnk::site_test
