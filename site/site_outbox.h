#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "site/pg_connection.h"
#include "site/site_link.h"
#include "station/outbox.h"
#include "station/outbox_source.h"

namespace paxlnk {

// The site's store as a source of files for calling terminals, beside the station's outbox/.
//
// A call claims the oldest row for this station and port, else for this station, else for
// any station: SELECT ... FOR UPDATE SKIP LOCKED locks one row that no other station's claim
// holds at that moment (so that two stations whose terminals call at once never take the same
// row), and the claim (state 'sending', the station, port and lease expiry, `claims` counted
// up) commits at once. The station renews the leases of the rows it sends (SiteLink); a
// station that dies lets its lease run out and the row is taken again. Its content is copied
// into outbox/.site/COM3/ID for the transfer. Every later change of the row names the claim it
// belongs to (its id and claims): a station whose lease ran out and was taken over changes
// nothing. Sent: the time, station and port. Failed: back to waiting, and at the third failure
// to 'failed' with the reason, as outbox/ sets a file aside. A station that stops gives the row
// back without counting a failure.
//
// A result the store cannot be told at once (it went down) is kept and told at the next call,
// its lease renewed meanwhile, so that the row is not sent again while this station runs.
class SiteOutbox final : public OutboxSource {
 public:
  SiteOutbox(SiteLink& link, FileSystem& files) : link_(link), files_(files) {}

  // Removes the copies a station that stopped (or was killed) left in outbox/.site/: their
  // rows are given back, or their leases run out. Before the ports start.
  static void tidy();

  OutboxPick claimNext(const std::string& port, WallTime now) override;
  bool markSent(const OutboxFile& file, WallTime when, std::string& placed,
                std::string& error) override;
  FailureOutcome markFailed(const OutboxFile& file, WallTime when,
                            const std::string& cause) override;
  bool giveBack(const OutboxFile& file, std::string& error) override;

 private:
  struct Claim {
    long long id = 0;
    long long claims = 0;
    std::string port;
  };
  // A statement about a claim not yet told to the store.
  struct Unreported {
    Claim claim;
    std::string sql;
    std::vector<std::string> params;
  };

  // The port's own connection (one call at a time per port), opened when missing and closed
  // when a call finds nothing.
  PgConnection* storeFor(const std::string& port);
  void dropStore(const std::string& port);
  bool copyContent(PgConnection& store, long long id, const std::string& path, std::string& error);
  Claim claimOf(const OutboxFile& file);
  // Runs a statement about `claim`; true when it changed the row. `reported`: the store
  // answered (else it is kept for later).
  bool tell(const Claim& claim, const std::string& sql, std::vector<std::string> params,
            bool& reported, std::string& error, PgResult* answer = nullptr);
  void tellUnreported(const std::string& port);

  SiteLink& link_;
  FileSystem& files_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<PgConnection>> stores_;  // by port; guarded by mutex_
  std::map<std::string, Claim> claims_;  // by the local path; guarded by mutex_
  std::vector<Unreported> unreported_;   // guarded by mutex_
};

}  // namespace paxlnk
