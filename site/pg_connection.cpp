/*
 * Wraps libpq so that failures come back as one-line texts. open() yields a connected object or
 * null; exec() returns the result as it is, while run() and runScript() reduce it to success or a
 * reason. A null result means libpq had no answer to give, and those two then take the reason from
 * the connection.
 */
#include "site/pg_connection.h"

namespace paxlnk {

bool PgResult::ok() const {
  if (!result_) return false;
  const ExecStatusType status = PQresultStatus(result_.get());
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

std::string PgResult::text(int row, int column) const {
  if (isNull(row, column)) return {};
  return std::string(PQgetvalue(result_.get(), row, column),
                     static_cast<std::size_t>(PQgetlength(result_.get(), row, column)));
}

// The view points into the result's own memory and must not outlive it.
std::string_view PgResult::bytes(int row, int column) const {
  return {PQgetvalue(result_.get(), row, column),
          static_cast<std::size_t>(PQgetlength(result_.get(), row, column))};
}

std::string PgResult::error() const {
  if (!result_) return "no answer from the store";
  if (ok()) return {};
  return oneLine(PQresultErrorMessage(result_.get()));
}

std::string oneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // A message of two lines, "ERROR: a" and "DETAIL: b", becomes "ERROR: a DETAIL: b".
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return text;
}

std::unique_ptr<PgConnection> PgConnection::open(const std::string& conninfo, std::string& error) {
  // Keywords before dbname are defaults: the expanded connection string overrides them. A
  // store that stops answering over TCP (a cut network) is given up within half a minute
  // rather than never.
  const char* keywords[] = {
      "application_name", "connect_timeout",  "keepalives_idle", "keepalives_interval",
      "keepalives_count", "tcp_user_timeout", "dbname",          nullptr};
  // Paired with keywords by position. A silent peer is given up after about 10 + 3 x 5 = 25 idle
  // seconds, and unacknowledged data after 30000 ms. The 1 in the call below lets dbname hold a
  // whole connection string.
  const char* values[] = {"paxlnk", "5", "10", "5", "3", "30000", conninfo.c_str(), nullptr};
  PGconn* conn = PQconnectdbParams(keywords, values, 1);
  if (conn == nullptr) {
    error = "out of memory";
    return nullptr;
  }
  // A failed attempt still leaves an object to free, and its message must be read before that.
  if (PQstatus(conn) != CONNECTION_OK) {
    error = oneLine(PQerrorMessage(conn));
    PQfinish(conn);
    return nullptr;
  }
  // The store's notices ("relation ... already exists, skipping") are not for the log.
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  return std::unique_ptr<PgConnection>(new PgConnection(conn));
}

PgConnection::~PgConnection() {
  PQfinish(conn_);
}

PgResult PgConnection::exec(const std::string& sql, const std::vector<PgParam>& params,
                            bool binaryResult) {
  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;
  for (const PgParam& param : params) {
    // libpq takes a null pointer as SQL NULL, and heeds the length for binary values only.
    values.push_back(param.value ? param.value->data() : nullptr);
    lengths.push_back(param.value ? static_cast<int>(param.value->size()) : 0);
    formats.push_back(param.binary ? 1 : 0);
  }
  // Text parameters must end in a NUL: copies that do.
  std::vector<std::string> texts;
  // A short string keeps its characters inside the object, so if the vector grew and moved it, the
  // pointers already in values would dangle.
  texts.reserve(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (params[i].value && !params[i].binary) {
      texts.emplace_back(*params[i].value);
      values[i] = texts.back().c_str();
    }
  }
  return PgResult(PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                               values.data(), lengths.data(), formats.data(),
                               binaryResult ? 1 : 0));
}

bool PgConnection::run(const std::string& sql, std::string& error,
                       const std::vector<PgParam>& params) {
  const PgResult result = exec(sql, params);
  if (result.ok()) return true;
  error = result.get() != nullptr ? result.error() : lastError();
  return false;
}

// PQexec takes several statements in one string, which exec() cannot. It stops at the first error,
// and statements without their own BEGIN and COMMIT succeed or fail together.
bool PgConnection::runScript(const std::string& sql, std::string& error) {
  const PgResult result(PQexec(conn_, sql.c_str()));
  if (result.ok()) return true;
  error = result.get() != nullptr ? result.error() : lastError();
  return false;
}

std::string PgConnection::lastError() const {
  std::string text = oneLine(PQerrorMessage(conn_));
  return text.empty() ? "the connection to the store was lost" : text;
}

std::string PgConnection::where() const {
  const char* host = PQhost(conn_);
  const char* port = PQport(conn_);
  std::string text = host != nullptr ? host : "?";
  if (port != nullptr && *port != '\0') {
    text += ':';
    text += port;
  }
  return text;
}

std::vector<std::string> PgConnection::takeNotifications() {
  std::vector<std::string> channels;
  if (PQconsumeInput(conn_) == 0) return channels;
  // Repeats are kept, and each name is copied before its notification is freed.
  while (PGnotify* notify = PQnotifies(conn_)) {
    channels.emplace_back(notify->relname);
    PQfreemem(notify);
  }
  return channels;
}

}  // namespace paxlnk
