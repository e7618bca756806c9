#pragma once

#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace paxlnk {

// One result of the store, freed when it goes.
class PgResult {
 public:
  explicit PgResult(PGresult* result) : result_(result, &PQclear) {}

  bool ok() const;  // a command that succeeded, with or without rows
  int rows() const { return result_ ? PQntuples(result_.get()) : 0; }
  bool isNull(int row, int column) const { return PQgetisnull(result_.get(), row, column) != 0; }
  // A text column's value (empty for NULL).
  std::string text(int row, int column) const;
  // A column's bytes as they came (a binary result's bytea).
  std::string_view bytes(int row, int column) const;
  long long number(int row, int column) const { return std::stoll(text(row, column)); }
  // The store's reason, "ERROR:  ..." without its line end; empty when it succeeded.
  std::string error() const;
  PGresult* get() const { return result_.get(); }

 private:
  std::unique_ptr<PGresult, decltype(&PQclear)> result_;
};

// A parameter of a statement: text, binary bytes, or NULL.
struct PgParam {
  std::optional<std::string_view> value;
  bool binary = false;

  static PgParam text(std::string_view value) { return {value, false}; }
  static PgParam bytes(std::string_view value) { return {value, true}; }
  static PgParam null() { return {std::nullopt, false}; }
};

// One connection to the store through libpq. The connection string is the site's as it is
// (key=value pairs, a URI, a service name, several hosts); the program adds its name and a
// connect timeout of its own unless the string says otherwise. Passwords come from
// ~/.pgpass or PGPASSFILE, never from this program: no text it logs ever holds the string.
class PgConnection {
 public:
  // Connects; nullptr with the reason in `error` when the store cannot be reached.
  static std::unique_ptr<PgConnection> open(const std::string& conninfo, std::string& error);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // A statement with parameters ($1, ...); `binaryResult`: bytea columns as bytes.
  PgResult exec(const std::string& sql, const std::vector<PgParam>& params = {},
                bool binaryResult = false);
  // A statement that must succeed: false with the store's reason in `error`.
  bool run(const std::string& sql, std::string& error, const std::vector<PgParam>& params = {});
  // Several statements without parameters, as one script (a migration).
  bool runScript(const std::string& sql, std::string& error);
  // Whether the connection is still good (after a failure it may not be).
  bool healthy() const { return PQstatus(conn_) == CONNECTION_OK; }
  // The connection's reason for its last failure, one line.
  std::string lastError() const;
  // "db.site:5432" (or the socket folder): which of the hosts it reached, for the log.
  std::string where() const;

  // LISTEN's notifications: the descriptor to poll, and the channels heard since the last
  // look (consumed).
  int socket() const { return PQsocket(conn_); }
  std::vector<std::string> takeNotifications();

 private:
  explicit PgConnection(PGconn* conn) : conn_(conn) {}
  PGconn* conn_;
};

// Text without its last line ends (libpq's messages end in '\n').
std::string oneLine(std::string text);

}  // namespace paxlnk
