/*
 * Brings a PostgreSQL store to the schema this program expects, by running SQL scripts kept here
 * in version order. A read-only look at the version table comes first; only when that does not
 * show a sufficient version does a loop of transactions begin. Each round takes an advisory lock,
 * reads the version again and applies at most one script together with the row that records it, so
 * both are committed or rolled back as one. The loop ends when the version read under the lock is
 * high enough, or at the first error.
 */
#include "site/site_schema.h"

#include <vector>

namespace paxlnk {
namespace {

// The statements of each version, in order; version N is kMigrations[N - 1]. Never edited
// once released: a change is a new version.
const std::vector<std::string> kMigrations = {
    R"sql(
CREATE TABLE stations (
  name        text PRIMARY KEY,
  host        text NOT NULL,
  pid         integer NOT NULL,
  started_at  timestamptz NOT NULL,
  seen_at     timestamptz NOT NULL,
  waiting     integer NOT NULL DEFAULT 0,
  waiting_since timestamptz
);
CREATE TABLE ports (
  station     text NOT NULL REFERENCES stations (name) ON DELETE CASCADE,
  port        text NOT NULL,
  device      text NOT NULL,
  state       text NOT NULL,
  detail      text,
  files_today integer NOT NULL DEFAULT 0,
  failures_today integer NOT NULL DEFAULT 0,
  seen_at     timestamptz NOT NULL,
  PRIMARY KEY (station, port)
);
CREATE TABLE arrivals (
  id          bigserial PRIMARY KEY,
  station     text NOT NULL,
  inbox_name  text NOT NULL,
  port        text,
  device      text,
  name        text,
  path        text,
  record_length integer,
  records     bigint,
  received_at timestamptz NOT NULL,
  stored_at   timestamptz NOT NULL DEFAULT now(),
  size        bigint NOT NULL,
  sha256      text NOT NULL,
  journal     jsonb NOT NULL,
  UNIQUE (station, inbox_name)
);
CREATE INDEX arrivals_received_at ON arrivals (received_at);
CREATE TABLE arrival_chunks (
  arrival_id  bigint NOT NULL REFERENCES arrivals (id) ON DELETE CASCADE,
  seq         integer NOT NULL,
  data        bytea NOT NULL,
  PRIMARY KEY (arrival_id, seq)
);
CREATE TABLE outbox (
  id          bigserial PRIMARY KEY,
  name        text NOT NULL,
  record_length integer,
  records     bigint,
  station     text,
  port        text,
  size        bigint NOT NULL,
  sha256      text NOT NULL,
  queued_at   timestamptz NOT NULL DEFAULT now(),
  state       text NOT NULL DEFAULT 'waiting'
              CHECK (state IN ('waiting', 'sending', 'sent', 'failed')),
  failures    integer NOT NULL DEFAULT 0,
  lease_station text,
  lease_port  text,
  lease_until timestamptz,
  claims      integer NOT NULL DEFAULT 0,
  sent_at     timestamptz,
  sent_station text,
  sent_port   text,
  failed_at   timestamptz,
  reason      text,
  CHECK (port IS NULL OR station IS NOT NULL)
);
CREATE INDEX outbox_open ON outbox (queued_at, id) WHERE state IN ('waiting', 'sending');
CREATE TABLE outbox_chunks (
  outbox_id   bigint NOT NULL REFERENCES outbox (id) ON DELETE CASCADE,
  seq         integer NOT NULL,
  data        bytea NOT NULL,
  PRIMARY KEY (outbox_id, seq)
);
CREATE FUNCTION paxlnk_outbox_notify() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_notify('paxlnk_outbox', coalesce(NEW.station, ''));
  RETURN NULL;
END $$;
CREATE TRIGGER outbox_notify AFTER INSERT OR UPDATE OF state ON outbox
  FOR EACH ROW WHEN (NEW.state = 'waiting') EXECUTE FUNCTION paxlnk_outbox_notify();
)sql",
};

}  // namespace

bool migrateSiteSchema(PgConnection& store, std::string& error) {
  static_assert(kSiteSchemaVersion >= 1);
  // Keeps the indexing below in range: with one script per version, a store at version N below
  // kSiteSchemaVersion finds its next script at kMigrations[N].
  if (kMigrations.size() != static_cast<std::size_t>(kSiteSchemaVersion)) {
    error = "the program's migrations do not reach its schema version";
    return false;
  }
  // A store at this version already is only read: a role of the back office without the
  // right to create tables can use the program (paxlnk SITE) too.
  const PgResult known = store.exec("SELECT to_regclass('paxlnk_schema') IS NOT NULL");
  if (!known.ok()) {
    error = known.get() != nullptr ? known.error() : store.lastError();
    return false;
  }
  // to_regclass gives NULL, not an error, for a table that does not exist, so a new store answers
  // false here and goes on to the loop.
  if (known.text(0, 0) == "t") {
    const PgResult version = store.exec("SELECT coalesce(max(version), 0) FROM paxlnk_schema");
    // A failed read is not reported here: control falls through to the loop, which reads the
    // version again under the lock and reports its own error.
    if (version.ok() && version.number(0, 0) >= kSiteSchemaVersion) return true;
  }
  for (;;) {
    // If BEGIN fails there is no transaction to end, hence no fail() here.
    if (!store.run("BEGIN", error)) return false;
    const auto fail = [&](const std::string& why) {
      error = why;
      (void)store.exec("ROLLBACK");
      return false;
    };
    // The lock comes before CREATE TABLE because two sessions running IF NOT EXISTS at once can
    // still collide. It lasts until the transaction ends, so COMMIT or ROLLBACK releases it.
    if (!store.run("SELECT pg_advisory_xact_lock(hashtext('paxlnk_schema'))", error) ||
        !store.run("CREATE TABLE IF NOT EXISTS paxlnk_schema ("
                   " version integer PRIMARY KEY,"
                   " applied_at timestamptz NOT NULL DEFAULT now())",
                   error)) {
      return fail(error);
    }
    // Another station may have migrated while this one waited for the lock, so only this reading
    // decides what to apply.
    const PgResult current = store.exec("SELECT coalesce(max(version), 0) FROM paxlnk_schema");
    if (!current.ok()) return fail(current.error());
    const int version = static_cast<int>(current.number(0, 0));
    if (version >= kSiteSchemaVersion) return store.run("COMMIT", error);
    const std::string next = std::to_string(version + 1);
    // On an empty store version is 0: kMigrations[0] runs and row 1 is inserted. The next round
    // reads 1, which ends the loop when kSiteSchemaVersion is 1.
    if (!store.runScript(kMigrations[static_cast<std::size_t>(version)], error) ||
        !store.run("INSERT INTO paxlnk_schema (version) VALUES (" + next + ")", error)) {
      return fail("migrating the schema to version " + next + ": " + error);
    }
    if (!store.run("COMMIT", error)) return false;
  }
}

}  // namespace paxlnk
