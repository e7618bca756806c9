/*
 * Gives a port the files queued in the store's outbox table, beside those of its own folder.
 * claimNext() locks a row, marks it as sending under a lease, copies its content to a local file
 * and remembers the claim by that file's path; markSent(), markFailed() or giveBack() then finds
 * the claim by the path, reports the end through tell() and removes the copy. A report the store
 * did not take waits in unreported_ for a later claimNext(). mutex_ guards the connections, the
 * claims and the unreported list, and is not held while the store is asked.
 */
#include "site/site_outbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/unique_fd.h"
#include "protocol/packets.h"
#include "site/step_pause.h"
#include "site/store_chunks.h"
#include "station/station_folders.h"

namespace paxlnk {
namespace {

const std::string kSiteSending = folders::kOutbox + "/.site";

// False sorts before true, so rows meant for this port come first, then rows for this station,
// then those for anyone, oldest first. A row in sending whose lease ran out may be taken again.
// SKIP LOCKED lets two ports that ask at once go past each other's row instead of waiting.
const std::string kPickRow = R"sql(
SELECT id, name, record_length, records, sha256 FROM outbox
 WHERE (state = 'waiting' OR (state = 'sending' AND lease_until < now()))
   AND (station IS NULL OR station = $1) AND (port IS NULL OR port = $2)
 ORDER BY port IS NULL, station IS NULL, queued_at, id
 LIMIT 1 FOR UPDATE SKIP LOCKED)sql";

// The count of claims marks who holds the row. If claim 3 runs out and another port takes the row
// as claim 4, a late report with 3 matches no row and cannot disturb the new transfer.
const std::string kClaimRow = R"sql(
UPDATE outbox SET state = 'sending', lease_station = $2, lease_port = $3,
       lease_until = now() + make_interval(secs => $4), claims = claims + 1
 WHERE id = $1 RETURNING claims)sql";

const std::string kSent = R"sql(
UPDATE outbox SET state = 'sent', sent_at = $3::timestamptz, sent_station = lease_station,
       sent_port = lease_port, lease_until = NULL
 WHERE id = $1 AND claims = $2 AND state = 'sending')sql";

// The right-hand sides see the old count and RETURNING the new one. With a limit of 3, a row at 2
// failures goes to 3 and to failed; a row at 1 goes to 2 and back to waiting, with failed_at left
// NULL.
const std::string kFailed = R"sql(
UPDATE outbox SET failures = failures + 1,
       state = CASE WHEN failures + 1 >= $4 THEN 'failed' ELSE 'waiting' END,
       failed_at = CASE WHEN failures + 1 >= $4 THEN $3::timestamptz END,
       reason = $5, lease_until = NULL
 WHERE id = $1 AND claims = $2 AND state = 'sending'
 RETURNING failures, state)sql";

// Leaves failures alone: the row is free again at once, and nothing is held against the file.
const std::string kGiveBack = R"sql(
UPDATE outbox SET state = 'waiting', lease_until = NULL
 WHERE id = $1 AND claims = $2 AND state = 'sending')sql";

bool makeFolder(const std::string& path, std::string& error) {
  // Makes one level only, so claimNext() calls it from the outermost folder inwards. A folder that
  // is there already will do.
  if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
  error = path + ": " + std::strerror(errno);
  return false;
}

// The parameters only point into the texts, which must live until the statement has been sent.
std::vector<PgParam> paramsOf(const std::vector<std::string>& texts) {
  std::vector<PgParam> params;
  for (const std::string& text : texts) params.push_back(PgParam::text(text));
  return params;
}

// The local copy of a row's content and the row's folder.
void removeCopy(const std::string& path) {
  (void)::unlink(path.c_str());
  // rmdir takes only an empty folder, so anything else in it keeps it in place.
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos) (void)::rmdir(path.substr(0, slash).c_str());
}

std::string rowWord(long long id) {
  return "the store's outbox row " + std::to_string(id);
}

}  // namespace

void SiteOutbox::tidy() {
  std::error_code ignored;  // whatever cannot go is overwritten or left beside the next copy
  // Takes the copies of every port, so it must not run while a claimed file is still to be sent.
  std::filesystem::remove_all(kSiteSending, ignored);  // a link there goes, not what it names
}

// The connection stays owned by stores_, and the pointer holds until dropStore() or a replacement
// for the same port. It is used outside the mutex, so one port's calls must not overlap.
// Connecting is done without the mutex as well, so that a slow store holds up this port and not
// the others.
PgConnection* SiteOutbox::storeFor(const std::string& port) {
  {
    std::lock_guard lock(mutex_);
    auto found = stores_.find(port);
    if (found != stores_.end() && found->second->healthy()) return found->second.get();
  }
  std::string error;
  std::unique_ptr<PgConnection> opened = PgConnection::open(link_.settings().conninfo, error);
  // A terminal waits while its call asks the store: a store that is slow to answer (locks
  // held, a checkpoint's stall) costs the call a few seconds at most, never the port.
  if (!opened || !opened->run("SET statement_timeout = 5000", error) ||
      !opened->run("SET lock_timeout = 2000", error)) {
    return nullptr;
  }
  std::lock_guard lock(mutex_);
  auto& slot = stores_[port];
  slot = std::move(opened);
  return slot.get();
}

void SiteOutbox::dropStore(const std::string& port) {
  std::lock_guard lock(mutex_);
  stores_.erase(port);
}

// Hands out a copy, which is still good after the caller erases the entry. A path that is not
// known gives an empty Claim.
SiteOutbox::Claim SiteOutbox::claimOf(const OutboxFile& file) {
  std::lock_guard lock(mutex_);
  auto found = claims_.find(file.path);
  return found == claims_.end() ? Claim{} : found->second;
}

// Has three ends. True: the row was changed. False with reported set: the store answered, but the
// claim was no longer the row's current one. False without it: the store could not be reached or
// refused, and the statement is kept for later.
bool SiteOutbox::tell(const Claim& claim, const std::string& sql, std::vector<std::string> params,
                      bool& reported, std::string& error, PgResult* answer) {
  reported = false;
  PgConnection* store = storeFor(claim.port);
  if (store != nullptr) {
    PgResult result = store->exec(sql, paramsOf(params));
    if (result.ok()) {
      reported = true;
      // PQcmdTuples gives the count of changed rows as text, so a leading '0' means that no row
      // matched the claim.
      const bool changed = PQcmdTuples(result.get())[0] != '0';
      if (answer != nullptr) *answer = std::move(result);
      if (changed) link_.releaseLease(claim.id);
      if (!changed) error = rowWord(claim.id) + " was claimed again meanwhile (its lease ran out)";
      return changed;
    }
    error = result.get() != nullptr ? result.error() : store->lastError();
    if (!store->healthy()) dropStore(claim.port);
  } else {
    error = "the store cannot be reached";
  }
  std::lock_guard lock(mutex_);
  // Keeps the claim and the parameters themselves, so the report no longer needs the entry in
  // claims_ or the local copy.
  unreported_.push_back({claim, sql, std::move(params)});
  error += "; the store is told when it is back";
  return false;
}

void SiteOutbox::tellUnreported(const std::string& port) {
  std::vector<Unreported> pending;
  {
    std::lock_guard lock(mutex_);
    // Taken out in one go, because tell() locks mutex_ itself and may add to the same list.
    pending.swap(unreported_);
  }
  for (Unreported& one : pending) {
    one.claim.port = port;  // any port's connection will do
    bool reported = false;
    std::string error;
    (void)tell(one.claim, one.sql, one.params, reported, error);
    if (!reported) {
      // tell() kept it again; the rest wait with it.
      std::lock_guard lock(mutex_);
      for (Unreported& rest : pending) {
        // The vector is contiguous, so a higher address means later in line. If the third of five
        // fails, tell() keeps the third and this adds the fourth and fifth after it.
        if (&rest > &one) unreported_.push_back(std::move(rest));
      }
      return;
    }
  }
}

bool SiteOutbox::copyContent(PgConnection& store, long long id, const std::string& path,
                             std::string& error) {
  // O_TRUNC clears what an earlier copy left, and O_NOFOLLOW makes the open fail if the name is a
  // symbolic link, so nothing is written through it.
  UniqueFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!out.valid()) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  ChunkedCopy copied;
  if (!readChunks(store, "outbox_chunks", "outbox_id", id, out.get(), copied, error)) return false;
  // A disk error that the writes did not show can still come out here, before the file counts as
  // ready.
  if (::fsync(out.get()) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  const PgResult expected =
      store.exec("SELECT sha256 FROM outbox WHERE id = $1", {PgParam::text(std::to_string(id))});
  // The checksum of what was copied must equal the row's; a row that has gone meanwhile fails here
  // too.
  if (!expected.ok() || expected.rows() != 1 || expected.text(0, 0) != copied.sha256) {
    error = rowWord(id) + ": its content does not match its checksum";
    return false;
  }
  return true;
}

OutboxPick SiteOutbox::claimNext(const std::string& port, WallTime now) {
  OutboxPick pick;
  if (!link_.storeUp()) return pick;
  // Before the look at the flag, so that old reports go out even when no row waits for this
  // station.
  tellUnreported(port);
  if (!link_.outboxMayHold()) return pick;
  PgConnection* store = storeFor(port);
  if (store == nullptr) return pick;
  const std::string& station = link_.settings().station;
  std::string error;
  if (!store->run("BEGIN", error)) {
    dropStore(port);
    return pick;
  }
  // The row stays locked until the COMMIT below, so no other port can take it between the pick and
  // the claim.
  const PgResult row = store->exec(kPickRow, {PgParam::text(station), PgParam::text(port)});
  if (!row.ok() || row.rows() == 0) {
    (void)store->exec(row.ok() ? "COMMIT" : "ROLLBACK");
    // A port keeps its connection while it finds rows to send, and only then: a site of many
    // stations and ports holds as many connections as it has ports sending the store's rows.
    dropStore(port);
    return pick;
  }
  const long long id = row.number(0, 0);
  const std::string name = row.text(0, 1);
  // Both numbers are needed. With either one NULL the format is measured from the copied file
  // further down.
  const bool formatGiven = !row.isNull(0, 2) && !row.isNull(0, 3);
  SendFormat format;
  if (formatGiven) {
    format.recordLength = static_cast<long>(row.number(0, 2));
    format.records = static_cast<long>(row.number(0, 3));
  }
  pauseAtStep("claim-locked");
  const PgResult claimed =
      store->exec(kClaimRow, paramsOf({std::to_string(id), station, port,
                                       std::to_string(link_.settings().lease.count())}));
  if (!claimed.ok() || !store->run("COMMIT", error)) {
    (void)store->exec("ROLLBACK");
    if (!store->healthy()) dropStore(port);
    return pick;  // a claim that did commit after all runs out with its lease
  }
  const Claim claim{id, claimed.number(0, 0), port};
  // From here the link's thread renews the lease, so that a long transfer does not lose its row.
  link_.holdLease(id);
  pauseAtStep("claim-committed");

  OutboxFile file;
  file.port = port;
  file.name = name;
  file.origin = rowWord(id);
  // The transfer announces the file's own name: a folder of the row's own holds it.
  const std::string folder = kSiteSending + "/" + port + "/" + std::to_string(id);
  // The name comes from a table and becomes part of a path: a slash or ".." would lead out of the
  // row's folder, and a zero byte would cut the path short. Such a row is copied as "unnamed" and
  // failed below.
  const bool plainName = !name.empty() && name != "." && name != ".." &&
                         name.find('/') == std::string::npos &&
                         name.find('\0') == std::string::npos;
  file.path = folder + "/" + (plainName ? name : std::string("unnamed"));
  file.format = format;
  {
    std::lock_guard lock(mutex_);
    // Entered before the copy is made, since giveBack() finds the claim by this path if the copy
    // fails.
    claims_[file.path] = claim;
  }
  std::string cause;
  bool ready = makeFolder(kSiteSending, error) && makeFolder(kSiteSending + "/" + port, error) &&
               makeFolder(folder, error) && copyContent(*store, id, file.path, error);
  if (!ready) {
    // Not the file's fault: given back for a later call.
    std::string why;
    (void)giveBack(file, why);
    pick.errors.push_back(rowWord(id) + " could not be taken: " + error);
    return pick;
  }
  if (!plainName || name.size() > static_cast<std::size_t>(kFileNameFieldLength)) {
    // A name too long for the sizing packet will not get shorter, so the row is failed at once
    // instead of being tried again.
    cause = plainName
                ? "its name has " + std::to_string(name.size()) + " bytes, more than the " +
                      std::to_string(kFileNameFieldLength) + " of the sizing packet's name field"
                : "its name is not a file's name";
  } else if (!formatGiven && !measureSendFormat(files_, file.path, file.format, cause)) {
  } else {
    pick.file = std::move(file);
    return pick;
  }
  // It cannot be sent as it stands: failed at once, as outbox/ sets such a file aside.
  bool reported = false;
  PgResult answer(nullptr);
  (void)tell(claim,
             "UPDATE outbox SET state = 'failed', failed_at = $3::timestamptz, reason = $4,"
             " lease_until = NULL WHERE id = $1 AND claims = $2 AND state = 'sending'",
             {std::to_string(id), std::to_string(claim.claims), isoUtcTime(now), cause}, reported,
             error);
  OutboxSetAside aside;
  aside.name = name;
  aside.path = rowWord(id) + ", failed";
  aside.cause = cause;
  pick.setAside.push_back(std::move(aside));
  // Locked only now, because tell() takes the same mutex.
  std::lock_guard lock(mutex_);
  claims_.erase(file.path);
  removeCopy(file.path);
  return pick;
}

// Returns true whatever the store says, as the file has been sent by then. A report that did not
// get through is kept by tell(), and error says so; it is empty only when the row was changed.
bool SiteOutbox::markSent(const OutboxFile& file, WallTime when, std::string& placed,
                          std::string& error) {
  pauseAtStep("send-acknowledged");
  const Claim claim = claimOf(file);
  placed = rowWord(claim.id) + ", sent";
  bool reported = false;
  const bool changed =
      tell(claim, kSent, {std::to_string(claim.id), std::to_string(claim.claims), isoUtcTime(when)},
           reported, error);
  {
    std::lock_guard lock(mutex_);
    claims_.erase(file.path);
  }
  removeCopy(file.path);
  if (changed) error.clear();
  return true;
}

OutboxSource::FailureOutcome SiteOutbox::markFailed(const OutboxFile& file, WallTime when,
                                                    const std::string& cause) {
  FailureOutcome outcome;
  const Claim claim = claimOf(file);
  bool reported = false;
  PgResult answer(nullptr);
  const bool changed = tell(claim, kFailed,
                            {std::to_string(claim.id), std::to_string(claim.claims),
                             isoUtcTime(when), std::to_string(kOutboxAttempts), cause},
                            reported, outcome.error, &answer);
  // The store decides whether this was the last attempt, and its answer carries the new count and
  // state. Without an answer the outcome keeps its defaults, and error holds the reason.
  if (changed && answer.rows() == 1) {
    outcome.failures = static_cast<int>(answer.number(0, 0));
    outcome.setAside = answer.text(0, 1) == "failed";
    outcome.error.clear();
  }
  outcome.path = rowWord(claim.id) + (outcome.setAside ? ", failed" : "");
  {
    std::lock_guard lock(mutex_);
    claims_.erase(file.path);
  }
  removeCopy(file.path);
  return outcome;
}

// Ends a claim without a failure, as claimNext() does when the copy could not be made. False means
// that the row was not changed by this call, either because the claim had lapsed or because the
// report waits.
bool SiteOutbox::giveBack(const OutboxFile& file, std::string& error) {
  const Claim claim = claimOf(file);
  bool reported = false;
  const bool changed = tell(
      claim, kGiveBack, {std::to_string(claim.id), std::to_string(claim.claims)}, reported, error);
  {
    std::lock_guard lock(mutex_);
    claims_.erase(file.path);
  }
  removeCopy(file.path);
  return changed;
}

}  // namespace paxlnk
