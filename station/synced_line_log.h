#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "files/file_system.h"

namespace paxlnk {

// station.jsonl as scripts read it: whole lines, each on stable storage before the station
// reports done the file it describes. Opened once and appended to (O_APPEND: another process
// appending to the same file, a second station by mistake, never has its lines overwritten).
// Every port's thread appends through the one log: a line is written with one append and
// then synced, one line at a time, so that lines never interleave. That makes a slow disk slow
// every port's log line alike, which is the price of each being durable when it returns; the
// inbox files themselves are synced by their ports, outside this lock.
class SyncedLineLog {
 public:
  // Opens `name` for appending, creating it when missing, and syncs the directory it is in
  // so that a new log survives a crash with its first line. nullptr with the OS reason.
  static std::unique_ptr<SyncedLineLog> open(FileSystem& files, const std::string& name,
                                             std::string& error);

  // Appends `line` (one whole line, its '\n' included) and syncs it. True only once it is on
  // stable storage; false with the reason ("station.jsonl: No space left on device"). After a
  // failed append, the next line begins with a line end of its own, so that whatever part of
  // the failed one made it stands alone and the lines after it stay whole.
  bool append(std::string_view line, std::string& error);

 private:
  explicit SyncedLineLog(std::unique_ptr<WritableFile> file) : file_(std::move(file)) {}

  std::mutex mutex_;
  std::unique_ptr<WritableFile> file_;
  bool lastAppendFailed_ = false;
};

}  // namespace paxlnk
