#pragma once

#include <memory>
#include <optional>
#include <string>

#include "site/pg_connection.h"
#include "support/temp_directory.h"

namespace paxlnk::site_test {

// Debian's PostgreSQL programs (/usr/lib/postgresql/N/bin), or why there are none: the site's
// tests are skipped with that reason on a machine without them.
std::optional<std::string> postgresPrograms(std::string& whyNot);

// A PostgreSQL cluster of a test's own: initdb into a temporary folder as an ordinary user
// (PostgreSQL refuses root), listening only on a Unix socket in a folder of its own (no TCP),
// trusted for that socket, role "paxlnk". Stopped (immediately) and removed at the end.
class PgCluster {
 public:
  // A new cluster, started; `dir` holds data/ and sock/.
  static std::unique_ptr<PgCluster> create(const std::string& bin, const std::string& dir,
                                           std::string& error);
  // A streaming standby of `primary` (pg_basebackup -R), started, its own socket folder.
  static std::unique_ptr<PgCluster> standbyOf(PgCluster& primary, const std::string& dir,
                                              std::string& error);
  ~PgCluster();

  // A libpq connection string for this cluster's socket.
  std::string conninfo() const;
  const std::string& socketFolder() const { return socket_; }
  bool start(std::string& error);
  // pg_ctl stop -m immediate: the server dies as if the machine lost power.
  bool stopImmediately(std::string& error);
  bool promote(std::string& error);
  // A connection for the test's own queries.
  std::unique_ptr<PgConnection> connect();

 private:
  PgCluster(std::string bin, std::string dir);
  bool pgCtl(const std::string& args, std::string& error);

  std::string bin_;
  std::string dir_;
  std::string data_;
  std::string socket_;
  bool running_ = false;
};

}  // namespace paxlnk::site_test
