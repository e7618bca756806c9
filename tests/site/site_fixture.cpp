/*
 * Runs a private PostgreSQL store and real station and terminal processes for a test, then checks
 * what they left behind. SetUp has to succeed first, since it fills store_ and sql_, which the
 * other methods use. A test typically starts a station, sends a file through a terminal, waits for
 * the station's log to report it, and compares the inbox folder with the rows in the store.
 * Processes are watched only through their output files, links and exit status, while the queries
 * go over sql_, a connection of the test's own. A test that moves to another server replaces sql_,
 * and the queries then follow.
 */
#include "site/site_fixture.h"

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "site/site_schema.h"

namespace paxlnk::site_test {

void SiteFixture::SetUp() {
  ::signal(SIGPIPE, SIG_IGN);
  std::string whyNot;
  const std::optional<std::string> bin = postgresPrograms(whyNot);
  // GTEST_SKIP and the ASSERT macros return from this function only, so a derived SetUp checks
  // IsSkipped() and HasFatalFailure() before it touches store_ or sql_.
  if (!bin) GTEST_SKIP() << whyNot;
  bin_ = *bin;
  // PostgreSQL runs as nobody: it must reach its folders through ours.
  ::chmod(dir_.path().c_str(), 0755);
  std::string error;
  std::filesystem::create_directory(dir_ / "primary");
  store_ = PgCluster::create(bin_, dir_ / "primary", error);
  ASSERT_TRUE(store_) << error;
  sql_ = store_->connect();
  ASSERT_TRUE(sql_);
  // The tests queue rows before any station has started: the schema as a station makes it.
  ASSERT_TRUE(migrateSiteSchema(*sql_, error)) << error;
}

std::unique_ptr<ChildProcess> SiteFixture::startStation(const std::string& station, int ports,
                                                        const Env& env, std::string conninfo) {
  std::filesystem::create_directories(dir_ / station);
  e2e::Spawn spawn;
  spawn.argv = {PAXLNK_BINARY, "STATION"};
  // With ports = 2 the station gets the arguments STATION 1 2, and PAXLNK_COM1 and PAXLNK_COM2
  // name the links its terminals make.
  for (int port = 1; port <= ports; ++port) {
    spawn.argv.push_back(std::to_string(port));
    spawn.env.emplace_back("PAXLNK_COM" + std::to_string(port), link(station, port));
  }
  spawn.cwd = dir_ / station;
  spawn.env.emplace_back("PAXLNK_SITE", conninfo.empty() ? store_->conninfo() : conninfo);
  spawn.env.emplace_back("PAXLNK_STATION_NAME", station);
  spawn.env.emplace_back("PAXLNK_SITE_LEASE", "3");
  spawn.env.insert(spawn.env.end(), env.begin(), env.end());
  // Each run's lines follow the last run's: a restarted station's log is read whole.
  spawn.stdoutPath = dir_ / (station + ".out.new");
  spawn.stderrPath = dir_ / (station + ".err.new");
  auto process = std::make_unique<ChildProcess>(spawn);
  return process;
}

std::unique_ptr<ChildProcess> SiteFixture::startTerminal(const std::string& station, int port,
                                                         const std::vector<std::string>& args) {
  const std::string folder = dir_ / (station + "-t" + std::to_string(port));
  std::filesystem::create_directories(folder);
  e2e::Spawn spawn;
  spawn.argv = {PAXTERM_BINARY};
  spawn.argv.insert(spawn.argv.end(), args.begin(), args.end());
  spawn.argv.insert(spawn.argv.end(), {"--pty", link(station, port)});
  spawn.cwd = folder;
  spawn.stdoutPath = folder + ".out";
  spawn.stderrPath = folder + ".err";
  spawn.endSignal = SIGTERM;  // it removes its link
  auto terminal = std::make_unique<ChildProcess>(spawn);
  struct stat status {};
  // lstat looks at the link itself, so it counts even if its target can't be opened. The wait ends
  // after about 10 s, or sooner if the terminal exits.
  for (int i = 0;
       i < 1000 && ::lstat(link(station, port).c_str(), &status) != 0 && terminal->running(); ++i) {
    std::this_thread::sleep_for(10ms);
    terminal->wait(0ms);
  }
  EXPECT_EQ(::lstat(link(station, port).c_str(), &status), 0) << "paxterm made no link";
  return terminal;
}

// Returns -1 if the terminal outlives the limit. The file is written first because paxterm runs in
// that folder and is given the bare name.
int SiteFixture::sendFromTerminal(const std::string& station, int port, const std::string& name,
                                  const std::string& content, std::chrono::milliseconds limit) {
  const std::string folder = dir_ / (station + "-t" + std::to_string(port));
  std::filesystem::create_directories(folder);
  writeFile(folder + "/" + name, content);
  auto terminal = startTerminal(station, port, {"send", name});
  const std::optional<int> status = terminal->wait(limit);
  EXPECT_TRUE(status) << "paxterm did not end: " << contentOf(folder + ".err");
  // The next terminal on this cradle makes the link anew.
  for (int i = 0; i < 200 && std::filesystem::is_symlink(link(station, port)); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  return status.value_or(-1);
}

std::string SiteFixture::logOf(const std::string& station) const {
  return contentOf(dir_ / (station + ".out.new"));
}

std::size_t SiteFixture::countLines(const std::string& station, const std::string& pattern,
                                    bool inErrors) const {
  const std::regex wanted(pattern);
  std::istringstream in(contentOf(dir_ / (station + (inErrors ? ".err.new" : ".out.new"))));
  std::size_t count = 0;
  // A line counts once however often the pattern occurs in it. A log that doesn't exist yet reads
  // as empty and gives 0.
  for (std::string line; std::getline(in, line);) count += std::regex_search(line, wanted);
  return count;
}

// The count is a total over the whole log, not of new lines: after waiting for 1 stored file, a
// test waits for 2 to see the next. More lines than asked for also pass.
bool SiteFixture::awaitLines(const std::string& station, const std::string& pattern,
                             std::size_t count, std::chrono::milliseconds limit, bool inErrors) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (countLines(station, pattern, inErrors) < count) {
    if (std::chrono::steady_clock::now() > until) {
      ADD_FAILURE() << "no " << count << " lines like " << pattern << " from " << station << ":\n"
                    << logOf(station) << contentOf(dir_ / (station + ".err.new"));
      return false;
    }
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::map<std::string, std::string> SiteFixture::storedArrivals(const std::string& station) {
  std::map<std::string, std::string> arrivals;
  const PgResult rows = sql_->exec(
      "SELECT a.inbox_name, c.data FROM arrivals a JOIN arrival_chunks c ON c.arrival_id = a.id"
      " WHERE a.station = $1 ORDER BY a.id, c.seq",
      {PgParam::text(station)}, true);
  EXPECT_TRUE(rows.ok()) << rows.error();
  for (int r = 0; r < rows.rows(); ++r) {
    // Chunks of one name are appended, so an arrival stored twice under the same name shows up as
    // doubled content and no longer equals the inbox file. An arrival without chunks is absent
    // from the map.
    arrivals[std::string(rows.bytes(r, 0))] += std::string(rows.bytes(r, 1));
  }
  return arrivals;
}

long long SiteFixture::countRows(const std::string& sql) {
  const PgResult result = sql_->exec(sql);
  EXPECT_TRUE(result.ok()) << sql << ": " << result.error();
  // -1 can't be a real count, so a failed query never passes for an expected 0.
  return result.ok() && result.rows() == 1 ? result.number(0, 0) : -1;
}

long long SiteFixture::queueInStore(const std::string& name, const std::string& content,
                                    const std::string& station, const std::string& port) {
  const auto orNull = [](const std::string& text) {
    return text.empty() ? PgParam::null() : PgParam::text(text);
  };
  // One statement inserts the row and its single chunk, so no station can see the row without its
  // data. The store computes size and hash from the same bytes it keeps.
  const PgResult row = sql_->exec(
      "WITH r AS (INSERT INTO outbox (name, station, port, size, sha256)"
      " VALUES ($1, $2, $3, length($4::bytea), encode(sha256($4::bytea), 'hex')) RETURNING id)"
      " INSERT INTO outbox_chunks (outbox_id, seq, data) SELECT id, 0, $4::bytea FROM r"
      " RETURNING outbox_id",
      {PgParam::text(name), orNull(station), orNull(port), PgParam::bytes(content)});
  EXPECT_TRUE(row.ok()) << row.error();
  return row.ok() ? row.number(0, 0) : -1;
}

std::string SiteFixture::contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void SiteFixture::writeFile(const std::string& path, const std::string& content) {
  // The temporary stream closes at the end of the statement, so the content is written out before
  // the caller goes on. Empty content still creates the file, which is enough for a resume file.
  std::ofstream(path, std::ios::binary) << content;
}

std::string recordFile(int count, int length, int seed) {
  std::string file;
  for (int i = 0; i < count; ++i) {
    for (int j = 0; j < length; ++j) {
      // Stays within the 94 characters from '!' to '~', so no space or line end occurs inside a
      // record. For i = 1, j = 2, seed = 8 the sum is 7 + 26 + 248 = 281, 281 % 94 = 93, and '!' +
      // 93 is '~'. Arguments must not be negative, or the remainder could fall below '!'.
      file += static_cast<char>('!' + (i * 7 + j * 13 + seed * 31) % 94);
    }
    file += "\r\n";
  }
  return file;
}

}  // namespace paxlnk::site_test
