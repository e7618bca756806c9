/*
 * Appends lines to a log file one at a time under a mutex, syncing after each successful write.
 */
#include "station/synced_line_log.h"

namespace paxlnk {
namespace {

std::string directoryOf(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // For "/x.log" the slash is at 0, where substr would give an empty name instead of the root.
  return slash == 0 ? "/" : name.substr(0, slash);
}

}  // namespace

std::unique_ptr<SyncedLineLog> SyncedLineLog::open(FileSystem& files, const std::string& name,
                                                   std::string& error) {
  std::unique_ptr<WritableFile> file = files.openForAppending(name, error);
  if (!file || !files.syncDirectoryAt(directoryOf(name), error)) return nullptr;
  return std::unique_ptr<SyncedLineLog>(new SyncedLineLog(std::move(file)));
}

bool SyncedLineLog::append(std::string_view line, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string separated;
  if (lastAppendFailed_) separated.append("\n").append(line);
  const bool written = file_->append(lastAppendFailed_ ? std::string_view(separated) : line);
  // Set from the append alone: when only the sync fails, the line went in whole and the next needs
  // no line end before it.
  lastAppendFailed_ = !written;
  if (!written || !file_->sync()) {
    error = file_->error();
    return false;
  }
  return true;
}

}  // namespace paxlnk
