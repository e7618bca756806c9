#pragma once

#include <string>

#include "site/pg_connection.h"

namespace paxlnk {

// The schema version this program writes and reads. Migrations only add (tables, columns,
// indexes): a reader of an older version finds every table and column it knows as it was.
inline constexpr int kSiteSchemaVersion = 1;

// Brings the store's schema up to kSiteSchemaVersion: the version table (paxlnk_schema, one
// row per version applied) first, then each missing version in a transaction of its own,
// under an advisory lock, so that stations starting together migrate once. A store at a newer
// version is left as it is (its additions do not concern this program). False with the
// store's reason.
bool migrateSiteSchema(PgConnection& store, std::string& error);

}  // namespace paxlnk
