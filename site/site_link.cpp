/*
 * Keeps the station and its site's store in step from one background thread. A port's thread hands
 * an arrival to arrived(), which spools it and writes a byte to a pipe; run() wakes, connects if
 * it has to, and delivers what is spooled before it sees to the heartbeat, the leases and the
 * outbox. store_ is that thread's own, and a step that loses the store empties it through
 * wentDown(), which sends run() back to connecting. The counts and leases shared with the ports
 * sit under two mutexes, the flags are atomics. start() comes before arrived(), since it opens the
 * spool and the pipe.
 */
#include "site/site_link.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "site/arrival_delivery.h"
#include "site/port_state_words.h"
#include "site/site_schema.h"
#include "site/step_pause.h"
#include "station/station_folders.h"

namespace paxlnk {
namespace {

WallTime wallNow() {
  return std::chrono::system_clock::now();
}

std::string hostName() {
  // Zeroed, with the last byte kept out of the call, so that a name cut short still ends. Without
  // a usable name the station is called "station".
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "station";
  return name;
}

// The port of an inbox name (20261225T194501Z-COM3-DATA.TXT): "COM3".
std::string portOf(const std::string& inboxName) {
  // Only the first two dashes count, so a file name with dashes of its own does no harm. With
  // fewer than two the port is empty.
  const std::size_t first = inboxName.find('-');
  if (first == std::string::npos) return {};
  const std::size_t second = inboxName.find('-', first + 1);
  if (second == std::string::npos) return {};
  return inboxName.substr(first + 1, second - first - 1);
}

}  // namespace

std::optional<SiteSettings> siteSettingsFromEnvironment() {
  const char* site = std::getenv("PAXLNK_SITE");
  if (site == nullptr || *site == '\0') return std::nullopt;
  SiteSettings settings;
  settings.conninfo = site;
  const char* name = std::getenv("PAXLNK_STATION_NAME");
  settings.station = name != nullptr && *name != '\0' ? name : hostName();
  if (const char* lease = std::getenv("PAXLNK_SITE_LEASE"); lease != nullptr && *lease != '\0') {
    char* end = nullptr;
    const long seconds = std::strtol(lease, &end, 10);
    // The whole text must be a number from 1 to 86400: "90" gives 90 seconds, while "90s" (end
    // stops at the s) and "0" leave the default of 60.
    if (end != nullptr && *end == '\0' && seconds > 0 && seconds <= 86400) {
      settings.lease = std::chrono::seconds(seconds);
    }
  }
  return settings;
}

SiteLink::SiteLink(SiteSettings settings, StationModel& model, StationRecorder& recorder)
    : settings_(std::move(settings)),
      model_(model),
      recorder_(recorder),
      spool_(folders::kInbox + "/.site") {}

// The thread uses this object's members, and a std::thread destroyed while joinable ends the
// program, so it is joined first.
SiteLink::~SiteLink() {
  stop();
}

bool SiteLink::start(std::string& error) {
  if (!spool_.open(error)) return false;
  int fds[2];
  // Non-blocking at both ends: sleepFor() reads until the pipe is empty and must not hang there,
  // and a port's thread must not hang in wake() when the pipe is full.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  wakeRead_ = UniqueFd(fds[0]);
  wakeWrite_ = UniqueFd(fds[1]);
  {
    std::string why;
    // Arrivals an earlier run left in the spool count as waiting from the start; their time is
    // this start, not that of their arrival.
    const std::size_t pending = spool_.pending(why).size();
    std::lock_guard lock(waitingMutex_);
    waiting_ = pending;
    if (pending > 0) waitingSince_ = wallNow();
  }
  startedAt_ = std::chrono::steady_clock::now();
  publish();
  // Last, because run() uses the pipe, the counts and startedAt_ without waiting for them.
  thread_ = std::thread([this] { run(); });
  return true;
}

void SiteLink::stop() {
  if (!thread_.joinable()) return;
  // Set before the wake, so that the thread finds it when its poll returns. The connection goes
  // only after the join, as the thread may be using it until then.
  stopping_ = true;
  wake();
  thread_.join();
  store_.reset();
}

void SiteLink::wake() {
  // The byte stays in the pipe until it is read, so a wake sent while the thread is busy cuts its
  // next sleep short. If the pipe is full the write fails, which costs nothing: the thread has a
  // wake to read already.
  const char byte = 1;
  (void)!::write(wakeWrite_.get(), &byte, 1);
}

void SiteLink::arrived(const StationEvent& received, std::string_view journalLine) {
  if (!received.path) return;
  const auto handedOver = std::chrono::steady_clock::now();
  std::string error;
  if (!spool_.add(*received.path, journalLine, error)) {
    StationEvent failed;
    failed.time = wallNow();
    failed.kind = StationEventKind::Failed;
    failed.port = received.port;
    failed.path = received.path;
    failed.cause = "it will not reach the store: " + error;
    recorder_.record(std::nullopt, std::move(failed));
    return;
  }
  {
    std::lock_guard lock(waitingMutex_);
    // Set only when the count leaves 0. With arrivals at 10:00 and 10:05 and the first delivered,
    // the text still says 10:00, until the count is back at 0.
    if (waiting_++ == 0) waitingSince_ = received.time;
    const std::size_t slash = received.path->rfind('/');
    // Kept by the bare file name, which is what deliverPending() looks up as the spool entry's
    // inboxName.
    handedOver_[received.path->substr(slash == std::string::npos ? 0 : slash + 1)] = handedOver;
  }
  publish();
  wake();
}

void SiteLink::holdLease(long long id) {
  std::lock_guard lock(leasesMutex_);
  leases_.insert(id);
}

void SiteLink::releaseLease(long long id) {
  std::lock_guard lock(leasesMutex_);
  leases_.erase(id);
}

void SiteLink::tell(StationEventKind kind, std::string cause, std::optional<std::string> path,
                    std::string port) {
  StationEvent event;
  event.time = wallNow();
  event.kind = kind;
  event.port = std::move(port);
  event.path = std::move(path);
  event.cause = std::move(cause);
  recorder_.record(std::nullopt, std::move(event));
}

// Called by the ports' threads as well as the store's. It takes waitingMutex_, which is not
// recursive, so a caller must have let go of it; waitingText() asks the same.
void SiteLink::publish() {
  SiteView view;
  view.up = storeUp_;
  std::lock_guard lock(waitingMutex_);
  view.waiting = static_cast<long>(waiting_);
  if (waitingSince_) view.waitingSince = localTimeOf(*waitingSince_);
  // downSince_ is not cleared when the store returns, only overwritten by the next outage, so it
  // is shown only while the store is down.
  if (downSince_ && !view.up) view.downSince = localTimeOf(*downSince_);
  model_.showSite(view);
}

std::string SiteLink::waitingText() {
  std::lock_guard lock(waitingMutex_);
  if (waiting_ == 0) return "no arrival waits";
  std::string text =
      std::to_string(waiting_) + (waiting_ == 1 ? " arrival waits" : " arrivals wait");
  if (waitingSince_) text += " since " + isoUtcTime(*waitingSince_);
  return text;
}

// Callers must not touch store_ after this. Only the first failure of an outage is told: downTold_
// silences the retries until run() clears it after a delivery pass that kept the store.
void SiteLink::wentDown(const std::string& why) {
  store_.reset();
  storeUp_ = false;
  if (downTold_) return;
  downTold_ = true;
  {
    std::lock_guard lock(waitingMutex_);
    downSince_ = wallNow();
  }
  publish();
  tell(StationEventKind::StoreDown, why + "; " + waitingText());
}

bool SiteLink::connect(std::string& error) {
  store_ = PgConnection::open(settings_.conninfo, error);
  if (!store_) return false;
  // LISTEN comes before the first look at the outbox, so a row queued in between is either found
  // by the look or announced. A connection that fails at either step is dropped, as run() takes a
  // store_ that is set for one that is ready.
  if (!migrateSiteSchema(*store_, error) || !store_->run("LISTEN paxlnk_outbox", error)) {
    store_.reset();
    return false;
  }
  storeUp_ = true;
  // Assumed until lookAtOutbox() has asked, so that a port's call in the meantime is not turned
  // away from a row that waits.
  outboxMayHold_ = true;
  publish();
  return true;
}

void SiteLink::run() {
  using Clock = std::chrono::steady_clock;
  std::chrono::seconds backoff = kFirstBackoff;
  Clock::time_point nextHeartbeat{};
  Clock::time_point nextOutboxLook{};
  Clock::time_point nextRenewal{};
  // A lease is renewed three times in its length at least (and with the heartbeat).
  const auto renewalPeriod = std::clamp<std::chrono::milliseconds>(
      std::chrono::duration_cast<std::chrono::milliseconds>(settings_.lease) / 3,
      std::chrono::milliseconds(500), kHeartbeat);
  while (!stopping_) {
    if (!store_) {
      std::string error;
      if (!connect(error)) {
        wentDown(error);
        sleepFor(backoff);
        // The pauses run 1, 2, 4, 8, 16 and then 30 seconds, as 32 is over the limit.
        backoff = std::min(backoff * 2, kLongestBackoff);
        continue;
      }
      // All three are due at once, so a new connection gets its heartbeat, renewal and outbox look
      // in its first pass.
      nextHeartbeat = nextOutboxLook = nextRenewal = Clock::now();
    }
    deliverPending();
    if (stopping_) break;
    if (!store_) {
      // Reached but refusing (a permission, a full disk): tried again as a store that is down.
      sleepFor(backoff);
      backoff = std::min(backoff * 2, kLongestBackoff);
      continue;
    }
    // Reset only after a delivery pass that kept the store. One that lets the station connect but
    // refuses its arrivals would otherwise be tried every second.
    backoff = kFirstBackoff;
    // Back once it has taken what waited, not merely when it answers again.
    if (downTold_) {
      downTold_ = false;
      tell(StationEventKind::StoreBack, store_->where() + "; " + waitingText());
    }
    if (Clock::now() >= nextHeartbeat) {
      heartbeat();
      nextHeartbeat = Clock::now() + kHeartbeat;
    }
    // The heartbeat may have lost the store, hence the test. A lease of 60 seconds gives a third
    // of 20, cut to the heartbeat's 5; a lease of 6 seconds is renewed every 2.
    if (store_ && Clock::now() >= nextRenewal) {
      renewLeases();
      nextRenewal = Clock::now() + renewalPeriod;
    }
    if (!store_) continue;
    const bool notified = !store_->takeNotifications().empty();
    // However many notifications came, one look answers them, and it puts off the next poll too.
    if (notified || Clock::now() >= nextOutboxLook) {
      lookAtOutbox();
      nextOutboxLook = Clock::now() + kOutboxPoll;
    }
    if (!store_) continue;
    const auto until = std::min({nextHeartbeat, nextOutboxLook, nextRenewal});
    // May be negative when a step took long; sleepFor() makes that 0 and the next pass starts at
    // once.
    sleepFor(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()));
  }
}

void SiteLink::sleepFor(std::chrono::milliseconds limit) {
  if (stopping_) return;
  // poll skips a descriptor of -1, so without a store only the pipe and the limit end the sleep.
  // An arrival therefore also cuts a backoff short and has the store tried at once.
  pollfd fds[2] = {{wakeRead_.get(), POLLIN, 0}, {store_ ? store_->socket() : -1, POLLIN, 0}};
  const int timeout = static_cast<int>(std::max<long long>(0, limit.count()));
  (void)::poll(fds, 2, timeout);
  char drained[64];
  // Reads until the pipe is empty, so that many wakes lead to one pass and none is left to end the
  // next sleep early.
  while (::read(wakeRead_.get(), drained, sizeof drained) > 0) {
  }
}

void SiteLink::deliverPending() {
  std::string error;
  // The list is taken once. What is spooled during the pass waits for the next, which its wake
  // brings on.
  std::vector<ArrivalSpool::Entry> pending = spool_.pending(error);
  for (const ArrivalSpool::Entry& arrival : pending) {
    if (stopping_) return;
    const DeliveryResult result = deliverArrival(*store_, settings_.station, arrival);
    // The entry stays in the spool, and so do those after it, for the pass after the next
    // connection.
    if (result.end == DeliveryResult::End::StoreFailed) {
      wentDown(result.error);
      return;
    }
    pauseAtStep("deliver-committed");
    // Told as a failure but still taken off the spool below, or one unreadable file would come up
    // again in every pass.
    if (result.end == DeliveryResult::End::Unreadable) {
      tell(StationEventKind::Failed, "not delivered to the store: " + result.error,
           "inbox/" + arrival.inboxName, portOf(arrival.inboxName));
    }
    std::string why;
    // Removed only after the store has answered. If the program dies in between, the next run
    // offers the arrival again, and AlreadyStored is the answer for that.
    if (!spool_.remove(arrival, why)) {
      tell(StationEventKind::Failed, "the spool of the store: " + why);
      return;
    }
    std::string after;  // how long after it was synced in the inbox, when known
    {
      std::lock_guard lock(waitingMutex_);
      if (waiting_ > 0) --waiting_;
      if (waiting_ == 0) waitingSince_.reset();
      // Arrivals spooled by an earlier run have no entry here, and their line goes without a time.
      if (auto found = handedOver_.find(arrival.inboxName); found != handedOver_.end()) {
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - found->second);
        // Whole milliseconds and one digit, cut and not rounded: 12345 microseconds give "12.3
        // ms".
        after = ", " + std::to_string(took.count() / 1000) + "." +
                std::to_string(took.count() % 1000 / 100) + " ms after its sync";
        handedOver_.erase(found);
      }
    }
    publish();
    if (result.end == DeliveryResult::End::Stored) {
      tell(StationEventKind::Stored,
           "arrival " + std::to_string(result.id) + ", " + std::to_string(result.size) + " bytes" +
               after,
           "inbox/" + arrival.inboxName, portOf(arrival.inboxName));
    } else if (result.end == DeliveryResult::End::AlreadyStored) {
      tell(StationEventKind::Stored, "in the store already", "inbox/" + arrival.inboxName,
           portOf(arrival.inboxName));
    }
  }
}

void SiteLink::heartbeat() {
  std::string error;
  std::size_t waiting = 0;
  std::string since;
  {
    // Copied out first, so that the ports are not held at this mutex while the store is asked.
    std::lock_guard lock(waitingMutex_);
    waiting = waiting_;
    if (waitingSince_) since = isoUtcTime(*waitingSince_);
  }
  // The store gets the seconds this run has lasted and takes them from its own now(), so
  // started_at and seen_at follow one clock, whatever the station's says.
  const auto up = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::steady_clock::now() - startedAt_)
                      .count();
  const bool ok =
      store_->run("BEGIN", error) &&
      store_->run(
          "INSERT INTO stations (name, host, pid, started_at, seen_at, waiting, waiting_since)"
          " VALUES ($1, $2, $3, now() - make_interval(secs => $4), now(), $5, $6)"
          " ON CONFLICT (name) DO UPDATE SET host = EXCLUDED.host, pid = EXCLUDED.pid,"
          " started_at = EXCLUDED.started_at, seen_at = now(), waiting = EXCLUDED.waiting,"
          " waiting_since = EXCLUDED.waiting_since",
          error,
          {PgParam::text(settings_.station), PgParam::text(hostName()),
           PgParam::text(std::to_string(::getpid())), PgParam::text(std::to_string(up)),
           PgParam::text(std::to_string(waiting)),
           since.empty() ? PgParam::null() : PgParam::text(since)});
  bool rows = ok;
  if (ok) {
    const StationView view = model_.view(wallNow());
    for (const PortView& port : view.ports) {
      const std::string detail = portStateDetail(port.state);
      // After the first refusal no further port is sent, which keeps that refusal's reason in
      // error.
      rows = rows && store_->run(
                         "INSERT INTO ports (station, port, device, state, detail, files_today,"
                         " failures_today, seen_at) VALUES ($1, $2, $3, $4, $5, $6, $7, now())"
                         " ON CONFLICT (station, port) DO UPDATE SET device = EXCLUDED.device,"
                         " state = EXCLUDED.state, detail = EXCLUDED.detail,"
                         " files_today = EXCLUDED.files_today,"
                         " failures_today = EXCLUDED.failures_today, seen_at = now()",
                         error,
                         {PgParam::text(settings_.station), PgParam::text(port.port),
                          PgParam::text(port.device), PgParam::text(portStateWord(port.state)),
                          detail.empty() ? PgParam::null() : PgParam::text(detail),
                          PgParam::text(std::to_string(port.filesToday)),
                          PgParam::text(std::to_string(port.failuresToday))});
    }
  }
  // The station's row and its ports' rows go in one transaction, so a reader sees them change
  // together or not at all. Success clears the last refusal, so the same reason is told again if
  // it returns later.
  if (rows && store_->run("COMMIT", error)) {
    heartbeatRefusal_.clear();
    return;
  }
  (void)store_->exec("ROLLBACK");
  if (!store_->healthy()) {
    wentDown(error);
  } else if (error != heartbeatRefusal_) {
    // Deliveries may go on; the site's view of this station does not, and IT should know.
    heartbeatRefusal_ = error;
    tell(StationEventKind::Failed, "the store refuses the station's heartbeat: " + error);
  }
}

void SiteLink::renewLeases() {
  std::string ids;
  {
    std::lock_guard lock(leasesMutex_);
    for (long long id : leases_) {
      // Builds a PostgreSQL array: leases 7 and 12 become "{7,12}". With none held, no statement
      // is sent.
      ids += ids.empty() ? '{' : ',';
      ids += std::to_string(id);
    }
  }
  if (ids.empty()) return;
  ids += '}';
  std::string error;
  // Matches only rows still being sent under this station's name, so a row that another station
  // has claimed since is left alone. A refusal on a good connection is passed over until the next
  // renewal.
  if (!store_->run("UPDATE outbox SET lease_until = now() + make_interval(secs => $3)"
                   " WHERE state = 'sending' AND lease_station = $1 AND id = ANY($2::bigint[])",
                   error,
                   {PgParam::text(settings_.station), PgParam::text(ids),
                    PgParam::text(std::to_string(settings_.lease.count()))}) &&
      !store_->healthy()) {
    wentDown(error);
  }
}

// A row another station is sending counts too: its lease may run out (which no notification
// tells), and a call then takes it.
void SiteLink::lookAtOutbox() {
  const PgResult found = store_->exec(
      "SELECT EXISTS (SELECT 1 FROM outbox WHERE state IN ('waiting', 'sending')"
      " AND (station IS NULL OR station = $1))",
      {PgParam::text(settings_.station)});
  if (!found.ok()) {
    // Without any result there is no message in it, so the connection's own is used. On a failure
    // the flag keeps its last value.
    if (!store_->healthy()) wentDown(found.get() != nullptr ? found.error() : store_->lastError());
    return;
  }
  outboxMayHold_ = found.text(0, 0) == "t";
}

}  // namespace paxlnk
