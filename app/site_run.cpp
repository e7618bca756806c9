/*
 * Runs the SITE commands against the site's PostgreSQL store: showing the stations, queueing a
 * file for them, listing arrivals and fetching one. runSite() checks the words before it connects,
 * gets the schema ready, then hands the open connection to the function for the verb. File
 * contents travel as chunks inside a transaction, and a SHA-256 taken on the way is compared with
 * the recorded one before success is reported. Results go to stdout and faults to stderr, and each
 * function returns the exit status.
 */
#include "app/site_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <regex>
#include <string_view>
#include <thread>

#include "app/site_web.h"
#include "base/ascii_case.h"
#include "base/hex_text.h"
#include "base/unique_fd.h"
#include "files/file_system.h"
#include "site/pg_connection.h"
#include "site/sha256_digest.h"
#include "site/site_link.h"
#include "site/site_schema.h"
#include "site/store_chunks.h"
#include "station/send_format.h"
#include "station/utc_time.h"

namespace paxlnk {
namespace {

// Exit statuses of SITE: 1 when the store fails, 2 for wrong words and also for a local file that
// cannot be used or an arrival that does not exist.
constexpr int kStoreFailed = 1;
constexpr int kWrongWords = 2;

int usage() {
  std::cerr << "usage: paxlnk SITE | SITE SEND FILE [STATION[:PORT]] | SITE ARRIVALS [YYYY-MM-DD]"
               " | SITE GET ID [DEST]\n";
  return kWrongWords;
}

int storeFailed(const std::string& why) {
  std::cerr << "paxlnk: the site's store: " << shownSafely(why) << "\n";
  return kStoreFailed;
}

void line(const std::string& text) {
  std::cout << shownSafely(text) << "\n";
}

// The site's lines, or the store's reason in `error`.
bool siteLines(PgConnection& store, std::vector<std::string>& lines, std::string& error);

int showSite(PgConnection& store) {
  std::vector<std::string> lines;
  std::string error;
  if (!siteLines(store, lines, error)) return storeFailed(error);
  for (const std::string& text : lines) line(text);
  return 0;
}

// On a terminal: the same lines redrawn every few seconds under the time, until Ctrl-C; a
// store that goes away is told on the screen and tried again.
int watchSite(const std::string& conninfo, std::unique_ptr<PgConnection> store) {
  // The loop has no way out of its own. main() calls runSite() before it installs the stop
  // handlers, so Ctrl-C keeps its default action and ends the process.
  for (;;) {
    std::vector<std::string> lines;
    std::string error;
    if (!store) store = PgConnection::open(conninfo, error);
    // Dropping the connection makes the next round open a new one. siteLines() adds no line before
    // both its main queries have succeeded, so a failed round shows the error alone.
    if (store && !siteLines(*store, lines, error)) store.reset();
    const auto now = std::chrono::system_clock::now();
    // Cursor home, then clear. These escape bytes are added raw, while the texts below go through
    // shownSafely(), so that only the program's own sequences act on the terminal.
    std::string screen = "\x1b[H\x1b[2J";
    screen += "PAXLNK site, " + isoUtcTime(now) + " (Ctrl-C leaves)\n\n";
    if (!error.empty()) screen += shownSafely("the site's store: " + error) + "\n";
    for (const std::string& text : lines) screen += shownSafely(text) + "\n";
    std::cout << screen << std::flush;
    std::this_thread::sleep_for(kHeartbeat / 2);
  }
}

bool siteLines(PgConnection& store, std::vector<std::string>& lines, std::string& error) {
  // These two lambdas hide the file's line() and storeFailed() on purpose: in here a line is
  // collected and a failure is returned, and nothing is printed, so that showSite() and
  // watchSite() can each present the result their own way.
  const auto line = [&](const std::string& text) { lines.push_back(text); };
  const auto storeFailed = [&](const std::string& why) {
    error = why;
    return false;
  };
  // The age in column 3 is worked out by the store from its own now(), so this computer's clock
  // has no part in whether a station counts as unseen.
  const PgResult stations = store.exec(
      "SELECT name, host, to_char(seen_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'),"
      " extract(epoch FROM now() - seen_at)::bigint, waiting FROM stations ORDER BY name");
  if (!stations.ok()) return storeFailed(stations.error());
  // Sorting by length before text puts COM2 (four characters) ahead of COM10 (five), which plain
  // text order would reverse.
  const PgResult ports = store.exec(
      "SELECT station, port, device, state, coalesce(detail, ''), files_today, failures_today"
      " FROM ports ORDER BY station, length(port), port");
  if (!ports.ok()) return storeFailed(ports.error());
  for (int s = 0; s < stations.rows(); ++s) {
    const std::string name = stations.text(s, 0);
    const long long age = stations.number(s, 3);
    std::string text = name + " " + stations.text(s, 1) + " ";
    text += age > kStationUnseen.count() ? "not seen since " + stations.text(s, 2)
                                         : "seen " + stations.text(s, 2);
    const long long waiting = stations.number(s, 4);
    if (waiting > 0) text += ", " + std::to_string(waiting) + " arrivals wait for the store";
    line(text);
    for (int p = 0; p < ports.rows(); ++p) {
      // The port rows cover all stations, so each station picks out its own; the order within a
      // station is the query's.
      if (ports.text(p, 0) != name) continue;
      std::string port = name + ":" + ports.text(p, 1) + " " + ports.text(p, 3);
      if (!ports.text(p, 4).empty()) port += " " + ports.text(p, 4);
      port += " (" + ports.text(p, 2) + "), " + ports.text(p, 5) + " files, " + ports.text(p, 6) +
              " failures today";
      line(port);
    }
  }
  const PgResult outbox = store.exec(
      "SELECT count(*) FILTER (WHERE state IN ('waiting', 'sending')),"
      " count(*) FILTER (WHERE state = 'failed') FROM outbox");
  // A failed count only leaves this line out; the stations already listed are still shown.
  if (outbox.ok()) {
    line("outbox: " + outbox.text(0, 0) + " waiting, " + outbox.text(0, 1) + " failed");
  }
  return true;
}

// A path that ends in a slash gives an empty name, which getArrival() replaces.
std::string baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The size and SHA-256 of what `fd` holds from where it stands; an empty checksum when it
// cannot be read.
ChunkedCopy digestOf(int fd) {
  ChunkedCopy measured;
  Sha256Digest digest;
  std::string block(kChunkBytes, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    // An empty file still gets a checksum, that of no bytes, so an empty checksum can only mean a
    // failed read.
    if (n < 0) return {};
    if (n == 0) break;
    digest.add(std::string_view(block.data(), static_cast<std::size_t>(n)));
    measured.size += n;
  }
  measured.sha256 = digest.hex();
  return measured;
}

int sendFile(PgConnection& store, const std::string& path, const std::string& target) {
  std::string station;
  std::string port;
  if (!target.empty()) {
    // "north:com2" gives station north and port COM2, and "north" alone leaves the port open.
    // ":com2" and "north:" get the usage text.
    const std::size_t colon = target.find(':');
    station = target.substr(0, colon);
    if (colon != std::string::npos) port = asciiUpperCase(target.substr(colon + 1));
    if (station.empty() || (colon != std::string::npos && port.empty())) return usage();
  }
  FileSystem& files = posixFileSystem();
  SendFormat format;
  std::string error;
  std::string companion;
  {
    // A FILE.format beside the file states its record format; if it cannot be opened, the format
    // is measured from the file itself. O_NONBLOCK keeps the open from hanging on a FIFO of that
    // name.
    UniqueFd fd(::open((path + ".format").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.valid()) {
      char text[257];
      const ssize_t n = ::read(fd.get(), text, 256);
      if (n < 0 ||
          !readSendFormat(std::string_view(text, static_cast<std::size_t>(n)), format, error)) {
        std::cerr << "paxlnk: " << shownSafely(path) << ".format: " << shownSafely(error) << "\n";
        return kWrongWords;
      }
      // Only whether this is empty matters: it marks the format as read, so that measuring is
      // skipped.
      companion = "given";
    }
  }
  if (companion.empty() && !measureSendFormat(files, path, format, error)) {
    std::cerr << "paxlnk: " << shownSafely(path) << ": " << shownSafely(error) << "\n";
    return kWrongWords;
  }
  UniqueFd content(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!content.valid()) {
    std::cerr << "paxlnk: " << shownSafely(path) << ": " << std::strerror(errno) << "\n";
    return kWrongWords;
  }
  // A station or port that was not named is stored as NULL, not as an empty string.
  const auto orNull = [](const std::string& text) {
    return text.empty() ? PgParam::null() : PgParam::text(text);
  };
  // The row is written with its size and checksum (read once before), so that a role of the
  // back office needs only INSERT to queue; the chunks' own checksum must agree, or the file
  // changed meanwhile. Stations see the row (and are notified) once it commits whole.
  const ChunkedCopy measured = digestOf(content.get());
  // digestOf() left the descriptor at the end of the file, and writeChunks() reads from the same
  // one, so without the rewind it would find nothing to copy. Input that cannot seek, such as a
  // pipe, is turned away here.
  if (::lseek(content.get(), 0, SEEK_SET) != 0 || measured.sha256.empty()) {
    std::cerr << "paxlnk: " << shownSafely(path) << ": cannot be read\n";
    return kWrongWords;
  }
  // The row and its chunks share one transaction. A return before COMMIT queues nothing, because
  // the store rolls back an open transaction when the connection ends with the process.
  if (!store.run("BEGIN", error)) return storeFailed(error);
  const PgResult row = store.exec(
      "INSERT INTO outbox (name, record_length, records, station, port, size, sha256)"
      " VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING id",
      {PgParam::text(baseName(path)), PgParam::text(std::to_string(format.recordLength)),
       PgParam::text(std::to_string(format.records)), orNull(station), orNull(port),
       PgParam::text(std::to_string(measured.size)), PgParam::text(measured.sha256)});
  if (!row.ok()) return storeFailed(row.error());
  const long long id = row.number(0, 0);
  ChunkedCopy copied;
  if (!writeChunks(store, "outbox_chunks", "outbox_id", id, content.get(), copied, error)) {
    return storeFailed(error);
  }
  if (copied.sha256 != measured.sha256) {
    (void)store.exec("ROLLBACK");
    std::cerr << "paxlnk: " << shownSafely(path) << " changed while it was queued\n";
    return kWrongWords;
  }
  if (!store.run("COMMIT", error)) return storeFailed(error);
  line("queued " + baseName(path) + " as outbox row " + std::to_string(id) + ", " +
       std::to_string(format.records) + " records of " + std::to_string(format.recordLength) +
       (target.empty() ? ", for any station" : ", for " + target));
  return 0;
}

int listArrivals(PgConnection& store, const std::string& date) {
  std::string sql =
      "SELECT id, to_char(received_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'),"
      " station, coalesce(port, '-'), coalesce(name, '-'), coalesce(records::text, '-'), size,"
      " sha256 FROM arrivals";
  std::vector<PgParam> params;
  if (!date.empty()) {
    // Checks the shape only: a month 13 passes here, and the store's cast to date then refuses it,
    // which is reported as a store failure.
    if (!std::regex_match(date, std::regex("\\d{4}-\\d\\d-\\d\\d"))) return usage();
    // One UTC day as a half-open range: midnight at its start is included and the next midnight is
    // not, so an arrival exactly at midnight is listed under one day only.
    sql +=
        " WHERE received_at >= ($1::date)::timestamp AT TIME ZONE 'UTC'"
        " AND received_at < ($1::date + 1)::timestamp AT TIME ZONE 'UTC'";
    params.push_back(PgParam::text(date));
  }
  sql += " ORDER BY received_at, id";
  const PgResult rows = store.exec(sql, params);
  if (!rows.ok()) return storeFailed(rows.error());
  for (int r = 0; r < rows.rows(); ++r) {
    line(rows.text(r, 0) + " " + rows.text(r, 1) + " " + rows.text(r, 2) + " " + rows.text(r, 3) +
         " " + rows.text(r, 4) + " " + rows.text(r, 5) + " records " + rows.text(r, 6) +
         " bytes sha256 " + rows.text(r, 7));
  }
  return 0;
}

int getArrival(PgConnection& store, const std::string& idText, std::string dest) {
  // Eighteen digits at most stay below the largest 64-bit value, which has nineteen, so
  // std::stoll() below cannot overflow. Digits alone also make the id fit to print without
  // shownSafely().
  if (!std::regex_match(idText, std::regex("[0-9]{1,18}"))) return usage();
  const PgResult row = store.exec(
      "SELECT coalesce(name, inbox_name), sha256 FROM arrivals"
      " WHERE id = $1",
      {PgParam::text(idText)});
  if (!row.ok()) return storeFailed(row.error());
  if (row.rows() == 0) {
    std::cerr << "paxlnk: no arrival " << idText << " in the site's store\n";
    return kWrongWords;
  }
  // The stored name loses its folders, so "../../x" is written as x in the current folder. A DEST
  // typed by the user keeps its path.
  if (dest.empty()) dest = baseName(row.text(0, 0));
  // These cannot name a new file: a stored name ending in "/.." becomes arrival-7 for id 7.
  if (dest.empty() || dest == "." || dest == "..") dest = "arrival-" + idText;
  // O_EXCL refuses a name that exists, so no file is overwritten, and the unlink() calls below
  // remove only what this run created.
  UniqueFd out(::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!out.valid()) {
    std::cerr << "paxlnk: " << shownSafely(dest) << ": " << std::strerror(errno) << "\n";
    return kWrongWords;
  }
  std::string error;
  ChunkedCopy copied;
  // Repeatable read gives every query in the transaction the same snapshot, so the chunks cannot
  // come from different states of the store.
  if (!store.run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", error) ||
      !readChunks(store, "arrival_chunks", "arrival_id", std::stoll(idText), out.get(), copied,
                  error) ||
      !store.run("COMMIT", error)) {
    ::unlink(dest.c_str());
    return storeFailed(error);
  }
  // The bytes written must match the checksum in the arrivals row and be flushed to disk before
  // success is told; otherwise the file is removed.
  if (copied.sha256 != row.text(0, 1) || ::fsync(out.get()) != 0) {
    ::unlink(dest.c_str());
    return storeFailed("arrival " + idText + " does not match its checksum");
  }
  line("wrote arrival " + idText + " to " + dest + ", " + std::to_string(copied.size) + " bytes");
  return 0;
}

}  // namespace

// main() asks this before the other forms are judged, since commandLineFault() does not know SITE.
bool isSiteCommand(const std::vector<std::string>& words) {
  return !words.empty() && asciiUpperCase(words[0]) == "SITE";
}

int runSite(const std::vector<std::string>& words) {
  const std::optional<SiteSettings> settings = siteSettingsFromEnvironment();
  if (!settings) {
    std::cerr << "paxlnk: SITE needs PAXLNK_SITE, the site's store (a libpq connection string)\n";
    return kWrongWords;
  }
  const std::string verb = words.size() > 1 ? asciiUpperCase(words[1]) : "";
  const std::size_t count = words.size();
  // The counts include SITE itself. Settling them here is what lets the calls at the end read
  // words[2] without a check, and words[3] when there are four.
  if (!(verb.empty() || (verb == "SEND" && (count == 3 || count == 4)) ||
        (verb == "ARRIVALS" && count <= 3) || (verb == "GET" && (count == 3 || count == 4)))) {
    return usage();
  }
  std::string error;
  std::unique_ptr<PgConnection> store = PgConnection::open(settings->conninfo, error);
  if (!store) return storeFailed(error);
  // Done for every verb, before the first query that relies on the tables.
  if (!migrateSiteSchema(*store, error)) return storeFailed(error);
  if (verb.empty()) {
    // A variable that is set but empty counts as unset. The web server gets the connection string,
    // not this connection, which by now has shown that the store can be reached.
    if (const char* http = std::getenv(kSiteHttpVariable); http != nullptr && *http != '\0') {
      return serveSiteWeb(settings->conninfo, http);
    }
    const char* term = std::getenv("TERM");
    // An unset TERM still counts as a screen. Output to a pipe or file, or a dumb terminal, gets
    // the lines once and the command ends, which suits scripts.
    const bool screen =
        ::isatty(STDOUT_FILENO) == 1 && (term == nullptr || std::string_view(term) != "dumb");
    return screen ? watchSite(settings->conninfo, std::move(store)) : showSite(*store);
  }
  if (verb == "SEND") return sendFile(*store, words[2], count == 4 ? words[3] : "");
  if (verb == "ARRIVALS") return listArrivals(*store, count == 3 ? words[2] : "");
  return getArrival(*store, words[2], count == 4 ? words[3] : "");
}

}  // namespace paxlnk
