#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "e2e/child_process.h"
#include "site/pg_cluster.h"
#include "support/temp_directory.h"

namespace paxlnk::site_test {

using namespace std::chrono_literals;
using e2e::ChildProcess;

// A site on a store of the test's own: stations as build/paxlnk processes, each in a folder
// of its own (<dir>/<station>/), terminals as build/paxterm on pseudo-terminals whose links
// are <dir>/<station>-COM<N>. Skipped, with the reason, where PostgreSQL is not installed.
class SiteFixture : public ::testing::Test {
 public:
  void SetUp() override;

  using Env = std::vector<std::pair<std::string, std::string>>;
  std::string link(const std::string& station, int port) const {
    return dir_.path() + "/" + station + "-COM" + std::to_string(port);
  }
  std::string stationPath(const std::string& station, const std::string& name) const {
    return dir_.path() + "/" + station + "/" + name;
  }
  // `paxlnk STATION 1 .. ports` as `station`, on `conninfo` (default: the store's).
  std::unique_ptr<ChildProcess> startStation(const std::string& station, int ports,
                                             const Env& env = {}, std::string conninfo = {});
  // paxterm for `station`'s port `port`, in <dir>/<station>-t<port>/, once its link is there.
  std::unique_ptr<ChildProcess> startTerminal(const std::string& station, int port,
                                              const std::vector<std::string>& args);
  // A terminal that sends `content` as `name` and is awaited to its end; its exit status.
  int sendFromTerminal(const std::string& station, int port, const std::string& name,
                       const std::string& content, std::chrono::milliseconds limit = 60s);

  // Waits until `station`'s log lines (stdout) hold `count` lines that match `pattern`, or
  // its stderr (`inErrors`) one; false with the log in the failure when not within `limit`.
  bool awaitLines(const std::string& station, const std::string& pattern, std::size_t count,
                  std::chrono::milliseconds limit, bool inErrors = false);
  std::size_t countLines(const std::string& station, const std::string& pattern,
                         bool inErrors = false) const;
  std::string logOf(const std::string& station) const;

  // The store's arrivals: inbox name -> content, as stored (chunks in order).
  std::map<std::string, std::string> storedArrivals(const std::string& station);
  long long countRows(const std::string& sql);
  // Queues `content` as `name` in the store's outbox for `station` (empty: any) and `port`.
  long long queueInStore(const std::string& name, const std::string& content,
                         const std::string& station = {}, const std::string& port = {});

  static std::string contentOf(const std::string& path);
  static void writeFile(const std::string& path, const std::string& content);

  paxlnk::testing::TempDirectory dir_{"site"};
  std::string bin_;
  std::unique_ptr<PgCluster> store_;
  std::unique_ptr<PgConnection> sql_;
};

// `count` lines of printable text `seed` apart, each ending CR LF, as a terminal's file and as
// the station keeps it.
std::string recordFile(int count, int length, int seed);

}  // namespace paxlnk::site_test
