#pragma once

#include <cstddef>
#include <string>

#include "site/pg_connection.h"

namespace paxlnk {

// Contents go into the store as bytea chunks of this size, one row each (arrival_chunks,
// outbox_chunks), rather than as large objects: rows replicate, back up (pg_dump) and go with
// their file's row (ON DELETE CASCADE) as any other row does, need no lo_unlink for the
// orphans a large object leaves, and read back with plain SQL in any back office tool; a
// chunk at a time keeps a 64 MB file's memory to one chunk on either side.
inline constexpr std::size_t kChunkBytes = 1 << 20;

struct ChunkedCopy {
  long long size = 0;
  std::string sha256;  // of the whole content, hex
};

// Writes what `fd` holds, from where it stands to its end, as chunks 0, 1, ... of `id` in
// `table` (within the caller's transaction). False with the reason.
bool writeChunks(PgConnection& store, const std::string& table, const std::string& idColumn,
                 long long id, int fd, ChunkedCopy& copied, std::string& error);

// Writes the chunks of `id` in order to `fd`. False with the reason.
bool readChunks(PgConnection& store, const std::string& table, const std::string& idColumn,
                long long id, int fd, ChunkedCopy& copied, std::string& error);

}  // namespace paxlnk
