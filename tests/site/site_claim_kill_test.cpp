// A station killed at each step of a claim of the store's outbox: the row is not lost (its
// lock goes with the connection, its lease runs out) and another station sends it; the store
// records one sending, by that station.
#include <filesystem>

#include "site/site_fixture.h"

namespace paxlnk::site_test {
namespace {

class ClaimKillTest : public SiteFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(ClaimKillTest, AnotherStationSendsTheRowOfAStationKilledAtTheStep) {
  const std::string step = GetParam();
  const std::string content = recordFile(30, 20, 7);
  const long long id = queueInStore("PRICES.TXT", content);
  auto east = startStation("east", 1, {{"PAXLNK_SITE_PAUSE_AT", step}});
  auto eastTerminal = startTerminal("east", 1, {"receive"});
  ASSERT_TRUE(awaitLines("east", "paused at " + step, 1, 30s, true));
  east->signal(SIGKILL);
  ASSERT_EQ(east->wait(10s), 128 + SIGKILL);
  eastTerminal.reset();

  // East, started again, leaves no copy of the row behind.
  east = startStation("east", 1);
  ASSERT_TRUE(awaitLines("east", " COM1 gone ", 1, 20s));  // its terminal went with it
  EXPECT_FALSE(std::filesystem::exists(stationPath("east", "outbox/.site")));
  east->signal(SIGTERM);
  EXPECT_EQ(east->wait(20s), 0);

  auto west = startStation("west", 1);
  auto westTerminal = startTerminal("west", 1, {"receive"});
  ASSERT_TRUE(
      awaitLines("west", "COM1 sent PRICES.TXT, 30 records, the store's outbox row", 1, 40s));
  west->signal(SIGTERM);
  EXPECT_EQ(west->wait(20s), 0);
  EXPECT_EQ(contentOf(dir_ / "west-t1/PRICES.TXT"), content);
  const std::string row = "SELECT count(*) FROM outbox WHERE id = " + std::to_string(id);
  EXPECT_EQ(countRows(row + " AND state = 'sent' AND sent_station = 'west' AND sent_port = 'COM1'"
                            " AND failures = 0"),
            1);
  // Killed with the row locked, east had no claim: west's is the first.
  EXPECT_EQ(countRows(row + " AND claims = " + (step == std::string("claim-locked") ? "1" : "2")),
            1);
}

INSTANTIATE_TEST_SUITE_P(Steps, ClaimKillTest,
                         ::testing::Values("claim-locked", "claim-committed", "send-acknowledged"));

}  // namespace
}  // namespace paxlnk::site_test
