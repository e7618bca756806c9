#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "base/unique_fd.h"
#include "site/arrival_spool.h"
#include "site/pg_connection.h"
#include "station/station_event.h"
#include "station/station_model.h"
#include "station/station_recorder.h"

namespace paxlnk {

// How a station reaches its site's store.
struct SiteSettings {
  std::string conninfo;            // PAXLNK_SITE, as it is: never logged
  std::string station;             // PAXLNK_STATION_NAME, or the host name
  std::chrono::seconds lease{60};  // PAXLNK_SITE_LEASE: an outbox row's claim lasts this
};

// The variables read: PAXLNK_SITE (empty or unset: no store), PAXLNK_STATION_NAME,
// PAXLNK_SITE_LEASE. Empty when the station works on its folders alone.
std::optional<SiteSettings> siteSettingsFromEnvironment();

inline constexpr std::chrono::seconds kHeartbeat{5};
// A station whose heartbeat is older than this shows as not seen.
inline constexpr std::chrono::seconds kStationUnseen{20};
// Rows of the store's outbox are looked for this often when no notification comes.
inline constexpr std::chrono::seconds kOutboxPoll{15};
inline constexpr std::chrono::seconds kFirstBackoff{1};
inline constexpr std::chrono::seconds kLongestBackoff{30};

// The station's side of the store, on a thread of its own so that a store that is down, slow
// or refusing never holds a port up: the ports only spool (ArrivalSpool::add, a few syncs on
// the local disk) and read a flag.
//
// The thread connects (and migrates the schema), delivers the spooled arrivals oldest first,
// keeps the station's row and its ports' rows fresh (a heartbeat), renews the leases of the
// outbox rows its ports are sending, and listens for new outbox rows (LISTEN paxlnk_outbox,
// with a slow poll behind it). When the store goes, or refuses a delivery, it says so once
// ("store-down": why, what waits and since when) and tries again with a growing pause; once
// it has taken what waited it says that too ("store-back"). Each delivery is told as
// "stored".
class SiteLink {
 public:
  SiteLink(SiteSettings settings, StationModel& model, StationRecorder& recorder);
  ~SiteLink();
  SiteLink(const SiteLink&) = delete;
  SiteLink& operator=(const SiteLink&) = delete;

  // Makes inbox/.site and starts the thread. False with the reason.
  bool start(std::string& error);
  // Ends the thread (an arrival being delivered is rolled back, and delivered at the next
  // start).
  void stop();

  // From a port's thread, after the arrival's line is in station.jsonl: spooled, then the
  // thread is woken. A spool that fails is told as a failure.
  void arrived(const StationEvent& received, std::string_view journalLine);

  const SiteSettings& settings() const { return settings_; }
  // Whether a row of the store's outbox may wait for this station (as last looked, or
  // notified): a call on a port asks the store only then.
  bool outboxMayHold() const { return outboxMayHold_.load(); }
  bool storeUp() const { return storeUp_.load(); }
  // The outbox rows this station's ports are sending: their leases are renewed.
  void holdLease(long long id);
  void releaseLease(long long id);

 private:
  void run();
  bool connect(std::string& error);
  void deliverPending();
  void heartbeat();
  void lookAtOutbox();
  void renewLeases();
  void wentDown(const std::string& why);
  void wake();
  // Sleeps until woken, a notification comes, or `limit` passes.
  void sleepFor(std::chrono::milliseconds limit);
  void tell(StationEventKind kind, std::string cause, std::optional<std::string> path = {},
            std::string port = {});
  std::string waitingText();
  // The dashboard's view of the store, as it stands.
  void publish();

  const SiteSettings settings_;
  StationModel& model_;
  StationRecorder& recorder_;
  ArrivalSpool spool_;
  std::unique_ptr<PgConnection> store_;  // the thread's own
  std::thread thread_;
  UniqueFd wakeRead_;
  UniqueFd wakeWrite_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> outboxMayHold_{true};
  std::atomic<bool> storeUp_{false};
  bool downTold_ = false;
  std::string heartbeatRefusal_;  // the last told, so that it is told once
  std::chrono::steady_clock::time_point startedAt_;
  std::mutex leasesMutex_;
  std::set<long long> leases_;  // guarded by leasesMutex_
  std::mutex waitingMutex_;
  std::size_t waiting_ = 0;  // arrivals spooled, not yet stored; guarded by waitingMutex_
  std::optional<WallTime> waitingSince_;  // guarded by waitingMutex_
  std::optional<WallTime> downSince_;     // guarded by waitingMutex_
  // When each arrival of this run was handed over, by inbox name, for the "stored" line's
  // delivery time; guarded by waitingMutex_.
  std::map<std::string, std::chrono::steady_clock::time_point> handedOver_;
};

}  // namespace paxlnk
