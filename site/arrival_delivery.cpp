/*
 * Copies one spooled arrival into the store in a single transaction, so that a stop at any point
 * leaves the whole arrival or nothing of it. The journal line makes the row, the row's id ties the
 * chunks to it, and the figures found while copying are filled in last. The spool entry itself is
 * left in place.
 */
#include "site/arrival_delivery.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "base/unique_fd.h"
#include "site/step_pause.h"
#include "site/store_chunks.h"

namespace paxlnk {
namespace {

// The columns come from the journal line itself, so that the row and the line never disagree.
const std::string kInsertArrival = R"sql(
INSERT INTO arrivals (station, inbox_name, port, device, name, path, record_length, records,
                      received_at, size, sha256, journal)
SELECT $1, $2, j->>'port', j->>'device', j->>'name', j->>'path', (j->>'record_length')::integer,
       (j->>'records')::bigint, (j->>'time')::timestamptz, 0, '', j
  FROM (SELECT $3::jsonb AS j) AS line
ON CONFLICT (station, inbox_name) DO NOTHING
RETURNING id)sql";

}  // namespace

DeliveryResult deliverArrival(PgConnection& store, const std::string& station,
                              const ArrivalSpool::Entry& arrival) {
  DeliveryResult result;
  // The reason is built from the last error or errno as an argument, before ROLLBACK runs and can
  // overwrite either.
  const auto failed = [&](DeliveryResult::End end, std::string why) {
    (void)store.exec("ROLLBACK");
    result.end = end;
    result.error = std::move(why);
    return result;
  };
  if (!store.run("BEGIN", result.error)) return result;
  const PgResult row = store.exec(
      kInsertArrival,
      {PgParam::text(station), PgParam::text(arrival.inboxName), PgParam::text(arrival.journal)});
  if (!row.ok()) {
    return failed(DeliveryResult::End::StoreFailed,
                  row.get() != nullptr ? row.error() : store.lastError());
  }
  // DO NOTHING with RETURNING yields no row when the key exists, so zero rows is not a failure; id
  // and size stay 0.
  if (row.rows() == 0) {
    (void)store.exec("ROLLBACK");
    result.end = DeliveryResult::End::AlreadyStored;
    return result;
  }
  result.id = row.number(0, 0);
  pauseAtStep("deliver-begun");

  UniqueFd content(::open(arrival.content.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!content.valid()) {
    return failed(DeliveryResult::End::Unreadable, arrival.content + ": " + std::strerror(errno));
  }
  ChunkedCopy copied;
  std::string error;
  if (!writeChunks(store, "arrival_chunks", "arrival_id", result.id, content.get(), copied,
                   error)) {
    // Only the start of the message tells a bad file from a bad store: writeChunks must keep this
    // wording for read errors, or they come back as StoreFailed, which means try again.
    const bool readFailed = error.rfind("reading the file", 0) == 0;
    return failed(readFailed ? DeliveryResult::End::Unreadable : DeliveryResult::End::StoreFailed,
                  error);
  }
  // Size and digest are known only after the copy, yet the chunks needed the row's id before it;
  // other sessions see nothing until COMMIT.
  if (!store.run("UPDATE arrivals SET size = $2, sha256 = $3 WHERE id = $1", error,
                 {PgParam::text(std::to_string(result.id)),
                  PgParam::text(std::to_string(copied.size)), PgParam::text(copied.sha256)})) {
    return failed(DeliveryResult::End::StoreFailed, error);
  }
  pauseAtStep("deliver-committing");
  if (!store.run("COMMIT", error)) {
    // Whether a COMMIT whose answer was lost took effect is not known here: the next
    // delivery of the same arrival finds out by its key.
    result.end = DeliveryResult::End::StoreFailed;
    result.error = error;
    return result;
  }
  result.size = copied.size;
  result.end = DeliveryResult::End::Stored;
  return result;
}

}  // namespace paxlnk
