// paxlnk SITE, the office's verb: every station and port from the store, a file queued for a
// cradle and sent there, the arrivals listed and one written out.
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "site/site_fixture.h"
#include "site/site_link.h"

namespace paxlnk::site_test {
namespace {

class SiteVerbTest : public SiteFixture {
 protected:
  // `paxlnk SITE words...` in the test's folder: its exit status, stdout in `out`.
  int site(const std::vector<std::string>& words, std::string& out, Env env = {}) {
    e2e::Spawn spawn;
    spawn.argv = {PAXLNK_BINARY, "SITE"};
    spawn.argv.insert(spawn.argv.end(), words.begin(), words.end());
    spawn.cwd = dir_.path();
    spawn.env = {{"PAXLNK_SITE", store_->conninfo()}};
    spawn.env.insert(spawn.env.end(), env.begin(), env.end());
    spawn.stdoutPath = dir_ / "site.out";
    spawn.stderrPath = dir_ / "site.err";
    ChildProcess process(spawn);
    const std::optional<int> status = process.wait(30s);
    out = contentOf(dir_ / "site.out") + contentOf(dir_ / "site.err");
    return status.value_or(-1);
  }
};

TEST_F(SiteVerbTest, TheOfficeQueuesAFileForACradleAndFetchesAnArrival) {
  auto station = startStation("north", 2);
  const std::string arrival = recordFile(12, 30, 3);
  EXPECT_EQ(sendFromTerminal("north", 1, "COUNT.TXT", arrival), 0);
  ASSERT_TRUE(awaitLines("north", "COM1 stored inbox/", 1, 30s));

  // Queued for north's COM2 with its format beside it, as outbox/ reads it.
  const std::string prices = "A 1.20\r\nB 3.40\r\nC 5.60\r\n";
  writeFile(dir_ / "PRICES.TXT", prices);
  writeFile(dir_ / "PRICES.TXT.format", "10 3\n");
  std::string out;
  ASSERT_EQ(site({"SEND", "PRICES.TXT", "north:com2"}, out), 0) << out;
  EXPECT_NE(out.find("queued PRICES.TXT as outbox row 1, 3 records of 10, for north:com2"),
            std::string::npos)
      << out;
  auto terminal = startTerminal("north", 2, {"receive"});
  ASSERT_TRUE(
      awaitLines("north", "COM2 sent PRICES.TXT, 3 records, the store's outbox row 1", 1, 30s));
  EXPECT_EQ(contentOf(dir_ / "north-t2/PRICES.TXT"), "A 1.20    \r\nB 3.40    \r\nC 5.60    \r\n");

  // Every station and port, after the next heartbeat.
  std::this_thread::sleep_for(kHeartbeat + 1s);
  ASSERT_EQ(site({}, out), 0) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("(^|\n)north \\S+ seen \\d{4}-")));
  EXPECT_TRUE(std::regex_search(out, std::regex("\nnorth:COM1 \\w+.*1 files, 0 failures today")))
      << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("\nnorth:COM2 done PRICES.TXT, 3 records at")))
      << out;
  // A station whose heartbeat stopped shows as not seen.
  ASSERT_TRUE(
      sql_->run("INSERT INTO stations (name, host, pid, started_at, seen_at)"
                " VALUES ('south', 'b2', 1, now() - interval '2 days',"
                " now() - interval '1 hour')",
                out));
  ASSERT_EQ(site({}, out), 0) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("\nsouth b2 not seen since \\d{4}-"))) << out;

  ASSERT_EQ(site({"ARRIVALS"}, out), 0) << out;
  EXPECT_TRUE(std::regex_search(
      out, std::regex("^1 \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ north COM1 COUNT.TXT 12 "
                      "records " +
                      std::to_string(arrival.size()) + " bytes sha256 [0-9a-f]{64}\n$")))
      << out;
  ASSERT_EQ(site({"ARRIVALS", "1999-01-01"}, out), 0);
  EXPECT_EQ(out, "");
  ASSERT_EQ(site({"GET", "1"}, out), 0) << out;
  EXPECT_EQ(contentOf(dir_ / "COUNT.TXT"), arrival);
  // Never over a file that is there.
  EXPECT_NE(site({"GET", "1"}, out), 0);
  EXPECT_EQ(contentOf(dir_ / "COUNT.TXT"), arrival);
  ASSERT_EQ(site({"GET", "1", "copy.txt"}, out), 0) << out;
  EXPECT_EQ(contentOf(dir_ / "copy.txt"), arrival);
  EXPECT_NE(site({"GET", "99"}, out), 0);
  EXPECT_NE(site({"FROB"}, out), 0);
  station->signal(SIGTERM);
  EXPECT_EQ(station->wait(20s), 0);
  // The connection string is nowhere in what the station wrote.
  EXPECT_EQ(logOf("north").find(store_->socketFolder() + " user"), std::string::npos);
}

// The connection string as a site writes it: a service from pg_service.conf, a password
// from the file PGPASSFILE names, which never shows in what the program writes.
TEST_F(SiteVerbTest, AServiceNameAndAPasswordFileReachTheStore) {
  std::string error;
  // The back office's own role, which may read the tables but not create any.
  ASSERT_TRUE(sql_->run("CREATE ROLE office LOGIN PASSWORD 'Sesame-4711'", error)) << error;
  ASSERT_TRUE(sql_->run("GRANT SELECT ON ALL TABLES IN SCHEMA public TO office", error)) << error;
  ASSERT_TRUE(sql_->run("GRANT INSERT ON outbox, outbox_chunks TO office", error)) << error;
  ASSERT_TRUE(sql_->run("GRANT USAGE ON SEQUENCE outbox_id_seq TO office", error)) << error;
  const std::string hba = dir_ / "primary/data/pg_hba.conf";
  writeFile(hba, "local all office scram-sha-256\n" + contentOf(hba));
  ASSERT_TRUE(sql_->run("SELECT pg_reload_conf()", error)) << error;
  writeFile(dir_ / "pg_service.conf",
            "[paxsite]\nhost=" + store_->socketFolder() + "\nuser=office\ndbname=postgres\n");
  writeFile(dir_ / "pgpass", "*:*:*:office:Sesame-4711\n");
  ::chmod((dir_ / "pgpass").c_str(), 0600);
  const Env service = {{"PAXLNK_SITE", "service=paxsite"},
                       {"PGSERVICEFILE", dir_ / "pg_service.conf"}};
  std::string out;
  Env withPassword = service;
  withPassword.emplace_back("PGPASSFILE", dir_ / "pgpass");
  // The reload takes effect within moments: the first try may still find the old rules.
  int status = -1;
  for (int i = 0; i < 50 && status != 0; ++i) {
    status = site({"ARRIVALS"}, out, withPassword);
    if (status != 0) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(status, 0) << out;
  writeFile(dir_ / "LIST.TXT", "one\r\ntwo\r\n");
  EXPECT_EQ(site({"SEND", "LIST.TXT"}, out, withPassword), 0) << out;
  EXPECT_EQ(countRows("SELECT count(*) FROM outbox o WHERE name = 'LIST.TXT' AND size = 10"
                      " AND records = 2 AND record_length = 3 AND sha256 = (SELECT"
                      " encode(sha256(string_agg(data, ''::bytea ORDER BY seq)), 'hex')"
                      " FROM outbox_chunks WHERE outbox_id = o.id)"),
            1);
  Env noPassword = service;
  noPassword.emplace_back("PGPASSFILE", dir_ / "none");
  EXPECT_EQ(site({"ARRIVALS"}, out, noPassword), 1);
  EXPECT_NE(out.find("paxlnk: the site's store: "), std::string::npos) << out;
  EXPECT_EQ(out.find("Sesame"), std::string::npos);
}

}  // namespace
}  // namespace paxlnk::site_test
