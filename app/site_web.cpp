/*
 * Serves one status page for a whole site out of its PostgreSQL store. The calling thread loops:
 * it opens the store when it has no connection, reads ports and arrivals into a new snapshot, and
 * swaps that in under a mutex. The web server's source callback copies the latest snapshot under
 * the same mutex, so a page request waits for no query. When the store fails, the page stays up
 * with an unhealthy snapshot that has no rows, and the next round connects again. A build without
 * the web parts refuses instead.
 */
#include "app/site_web.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "app/signals.h"
#include "base/hex_text.h"
#include "base/stop_request.h"
#include "site/pg_connection.h"
#include "site/site_link.h"
#include "site/site_schema.h"
#include "station/station_model.h"
#include "station/utc_time.h"

#if PAXLNK_HAS_WEB
#include "web/access_token.h"
#include "web/http_address.h"
#include "web/status_server.h"
#endif

namespace paxlnk {

#if PAXLNK_HAS_WEB
namespace {

// How often the page's snapshot is read from the store.
constexpr std::chrono::seconds kSiteLook{1};

// The remainders bound the width of each field, so the text fits the buffer whatever the time
// holds.
std::string clockOf(WallTime time, bool withDate) {
  const LocalTime local = localTimeOf(time);
  char text[32];
  if (withDate) {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.year % 10000,
                  local.month % 100, local.day % 100, local.hour % 100, local.minute % 100,
                  local.second % 100);
  } else {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.hour % 100, local.minute % 100,
                  local.second % 100);
  }
  return text;
}

// The site as the page shows it, read from the store: each station's ports as rows of their
// own ("north:COM3"), a station not seen for a while with its ports gone; today's arrivals
// (UTC), newest first. False with the store's reason.
bool readSite(PgConnection& store, WallTime now, web::StatusSnapshot& snapshot,
              std::string& error) {
  // The age is taken by the store's own clock, so this machine's clock cannot make a station look
  // gone. Sorting by length before name puts COM2 ahead of COM10.
  const PgResult ports = store.exec(
      "SELECT p.station || ':' || p.port, p.device, p.state, coalesce(p.detail, ''),"
      " p.files_today, p.failures_today,"
      " extract(epoch FROM now() - s.seen_at)::bigint > $1, s.seen_at"
      " FROM ports p JOIN stations s ON s.name = p.station"
      " ORDER BY p.station, length(p.port), p.port",
      {PgParam::text(std::to_string(kStationUnseen.count()))});
  if (!ports.ok()) {
    // Without a result object there is nothing to ask for an error, so the reason comes from the
    // connection.
    error = ports.get() != nullptr ? ports.error() : store.lastError();
    return false;
  }
  // The first AT TIME ZONE gives UTC wall time to cut at midnight, the second turns that midnight
  // back into an instant: at 01:30 in a +02:00 zone it is 23:30 UTC, so the day began 23.5 hours
  // ago. Past 500 arrivals the oldest are left out.
  const PgResult arrivals = store.exec(
      "SELECT to_char(received_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'),"
      " extract(epoch FROM received_at), station || ':' || coalesce(port, '-'),"
      " coalesce(name, ''), coalesce(path, ''), coalesce(records, 0),"
      " coalesce(record_length, 0) FROM arrivals"
      " WHERE received_at >= date_trunc('day', now() AT TIME ZONE 'UTC') AT TIME ZONE 'UTC'"
      " ORDER BY received_at DESC, id DESC LIMIT 500");
  if (!arrivals.ok()) {
    error = arrivals.get() != nullptr ? arrivals.error() : store.lastError();
    return false;
  }
  // Both queries have succeeded before the first row is added, so a false return leaves the
  // snapshot as the caller filled it.
  for (int r = 0; r < ports.rows(); ++r) {
    web::PortStatus port;
    port.port = shownSafely(ports.text(r, 0));
    port.device = shownSafely(ports.text(r, 1));
    // The stored state is the last one the station wrote; once the station is unseen, "gone"
    // replaces it and the detail is not shown.
    const bool unseen = ports.text(r, 6) == "t";
    port.state = unseen ? "gone" : shownSafely(ports.text(r, 2));
    const std::string detail = shownSafely(ports.text(r, 3));
    if (unseen) {
      port.cause = "its station is not seen since " + ports.text(r, 7);
    } else if (port.state == "failed") {
      port.cause = detail;
    } else {
      port.name = detail;
    }
    port.filesToday = static_cast<long>(ports.number(r, 4));
    port.failuresToday = static_cast<long>(ports.number(r, 5));
    snapshot.totals.ports += 1;
    snapshot.totals.filesToday += port.filesToday;
    snapshot.totals.failuresToday += port.failuresToday;
    // Each port lands in exactly one of the three counts, so they add up to the total; a failed
    // port counts as waiting.
    if (port.state == "receiving" || port.state == "sending") {
      ++snapshot.totals.busy;
    } else if (port.state == "gone") {
      ++snapshot.totals.gone;
    } else {
      ++snapshot.totals.waiting;
    }
    snapshot.ports.push_back(std::move(port));
  }
  for (int r = 0; r < arrivals.rows(); ++r) {
    web::EventStatus arrival;
    arrival.time = arrivals.text(r, 0);
    // Drops the fraction: "1700000000.25" becomes 1700000000. Without a point, find gives npos and
    // substr keeps the whole text.
    const auto seconds = std::chrono::seconds(
        std::stoll(arrivals.text(r, 1).substr(0, arrivals.text(r, 1).find('.'))));
    arrival.clock = clockOf(WallTime(seconds), false);
    arrival.port = shownSafely(arrivals.text(r, 2));
    arrival.name = shownSafely(arrivals.text(r, 3));
    arrival.path = shownSafely(arrivals.text(r, 4));
    arrival.records = static_cast<long>(arrivals.number(r, 5));
    arrival.recordLength = static_cast<long>(arrivals.number(r, 6));
    snapshot.arrivals.push_back(std::move(arrival));
  }
  snapshot.now = isoUtcTime(now);
  snapshot.clock = clockOf(now, true);
  return true;
}

}  // namespace

int serveSiteWeb(const std::string& conninfo, const std::string& wanted) {
  std::string why;
  const std::optional<web::HttpAddress> address = web::readHttpAddress(wanted, why);
  if (!address) {
    std::cerr << "paxlnk: " << kSiteHttpVariable << "=" << shownSafely(wanted) << ": "
              << shownSafely(why) << "\n";
    return 2;
  }
  web::StatusServerSetup setup;
  setup.address = *address;
  const char* tokenFile = std::getenv(kSiteHttpTokenVariable);
  // An empty variable counts as unset. A token file that cannot be read ends the start, rather
  // than leaving the page to run without a token.
  if (tokenFile != nullptr && *tokenFile != '\0') {
    setup.token = web::readAccessToken(tokenFile, why);
    if (!setup.token) {
      std::cerr << "paxlnk: " << kSiteHttpTokenVariable << ": " << shownSafely(why) << "\n";
      return 2;
    }
  } else if (!address->loopback) {
    std::cerr << "paxlnk: " << kSiteHttpVariable << "=" << shownSafely(wanted)
              << " is not a loopback address: the site's page is served beyond this machine "
                 "only with a token, in the file "
              << kSiteHttpTokenVariable << " names\n";
    return 2;
  }
  const WallTime started = std::chrono::system_clock::now();
  std::mutex mutex;
  web::StatusSnapshot latest;  // guarded by mutex
  const auto fresh = [&](WallTime now) {
    web::StatusSnapshot snapshot;
    snapshot.title = "PAXLNK site";
    snapshot.version = PAXLNK_VERSION;
    snapshot.started = isoUtcTime(started);
    snapshot.startedSeconds = std::chrono::duration<double>(started.time_since_epoch()).count();
    snapshot.now = isoUtcTime(now);
    snapshot.clock = clockOf(now, true);
    return snapshot;
  };
  // Filled before the server exists, so no lock is needed yet and the first request already finds
  // a title and times.
  latest = fresh(started);
  latest.healthy = false;  // until the store has been read
  // Holds references to the mutex and the snapshot, which are declared before the server and so
  // outlive it.
  setup.source = [&] {
    std::lock_guard lock(mutex);
    return latest;
  };
  setup.inbox = [](const std::string&, std::string&) { return false; };  // no files here
  setup.journalPath = "/nonexistent/paxlnk-site-has-no-journal";
  web::StatusServer server(std::move(setup));
  if (!server.start(why)) {
    std::cerr << "paxlnk: " << kSiteHttpVariable << ": " << shownSafely(why) << "\n";
    return 1;
  }
  installStopHandlers();
  // Brackets keep an IPv6 address's colons apart from the port's: ::1 is shown as [::1].
  const std::string host = address->ipv6 ? "[" + address->host + "]" : address->host;
  std::cout << "paxlnk: the site's page at http://" << host << ":" << server.port() << "/"
            << std::endl;
  std::unique_ptr<PgConnection> store;
  std::string told;
  while (stopSignal() == 0) {
    std::string error;
    if (!store) store = PgConnection::open(conninfo, error);
    const WallTime now = std::chrono::system_clock::now();
    web::StatusSnapshot snapshot = fresh(now);
    if (store && readSite(*store, now, snapshot, error)) {
      // Forgetting the last error here lets the same one be told again if it returns after a good
      // read.
      told.clear();
    } else {
      // Any failed read drops the connection, so the next round opens a new one.
      store.reset();
      snapshot.healthy = false;
      // A store that stays down with the same error is told once, not every second.
      if (error != told) std::cerr << "paxlnk: the site's store: " << shownSafely(error) << "\n";
      told = error;
    }
    {
      std::lock_guard lock(mutex);
      latest = std::move(snapshot);
    }
    // The stop is looked for once a round, so it can wait for this sleep and for a store call
    // under way.
    std::this_thread::sleep_for(kSiteLook);
  }
  server.stop();
  return 0;
}

#else

int serveSiteWeb(const std::string&, const std::string&) {
  std::cerr << "paxlnk: " << kSiteHttpVariable
            << " is set, but this paxlnk was built without its status page (cpp-httplib)\n";
  return 2;
}

#endif

}  // namespace paxlnk
