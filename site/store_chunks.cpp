/*
 * Copies a file's content between a descriptor and numbered chunk rows, one chunk in memory at a
 * time. Both directions count the bytes and hash them as they pass, so a caller can compare size
 * and digest with what it expects. The digest is set only on success; after a failure the size may
 * cover just a part.
 */
#include "site/store_chunks.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "site/sha256_digest.h"

namespace paxlnk {

bool writeChunks(PgConnection& store, const std::string& table, const std::string& idColumn,
                 long long id, int fd, ChunkedCopy& copied, std::string& error) {
  // Table and column names cannot be bound as parameters, so they are part of the statement's
  // text; the values are bound.
  const std::string insert =
      "INSERT INTO " + table + " (" + idColumn + ", seq, data) VALUES ($1, $2, $3)";
  const std::string idText = std::to_string(id);
  Sha256Digest digest;
  std::string chunk(kChunkBytes, '\0');
  copied.size = 0;
  for (int seq = 0;; ++seq) {
    std::size_t filled = 0;
    // read() may return less than asked before the end of the file, so the chunk is filled up
    // first; a short chunk then means the end.
    while (filled < chunk.size()) {
      const ssize_t n = ::read(fd, chunk.data() + filled, chunk.size() - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = std::string("reading the file: ") + std::strerror(errno);
        return false;
      }
      if (n == 0) break;
      filled += static_cast<std::size_t>(n);
    }
    // An empty file still gets one row, chunk 0 with no bytes. A file of exactly two chunks writes
    // 0 and 1, then reads nothing at seq 2 and stops here.
    if (filled == 0 && seq > 0) break;
    const std::string_view data(chunk.data(), filled);
    digest.add(data);
    copied.size += static_cast<long long>(filled);
    if (!store.run(
            insert, error,
            {PgParam::text(idText), PgParam::text(std::to_string(seq)), PgParam::bytes(data)})) {
      return false;
    }
    if (filled < chunk.size()) break;
  }
  copied.sha256 = digest.hex();
  return true;
}

bool readChunks(PgConnection& store, const std::string& table, const std::string& idColumn,
                long long id, int fd, ChunkedCopy& copied, std::string& error) {
  const std::string select =
      "SELECT data FROM " + table + " WHERE " + idColumn + " = $1 AND seq = $2";
  const std::string idText = std::to_string(id);
  Sha256Digest digest;
  copied.size = 0;
  for (int seq = 0;; ++seq) {
    const PgResult chunk =
        store.exec(select, {PgParam::text(idText), PgParam::text(std::to_string(seq))}, true);
    if (!chunk.ok()) {
      error = chunk.get() != nullptr ? chunk.error() : store.lastError();
      return false;
    }
    // The first missing number ends the content, so the chunks must be numbered from 0 without a
    // gap.
    if (chunk.rows() == 0) break;
    std::string_view data = chunk.bytes(0, 0);
    digest.add(data);
    copied.size += static_cast<long long>(data.size());
    while (!data.empty()) {
      const ssize_t n = ::write(fd, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = std::string("writing the file: ") + std::strerror(errno);
        return false;
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  copied.sha256 = digest.hex();
  return true;
}

}  // namespace paxlnk
