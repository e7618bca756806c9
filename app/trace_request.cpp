/*
 * Opens a line trace stamped in microseconds since its opening, and finishes it; both steps put a
 * failure in the error log and let the caller go on.
 */
#include "app/trace_request.h"

#include "base/monotonic_time.h"

namespace paxlnk {

std::unique_ptr<TextTrace> openRequestedTrace(const char* path, FileSystem& files, ErrorLog& errors,
                                              std::string_view untraced) {
  if (path == nullptr || *path == '\0') return nullptr;
  const timespec origin = monotonicNow();
  std::string error;
  // The clock keeps its own copy of `origin`, which it needs after this function has returned;
  // 2,500,000 ns after it reads as 2500.
  std::unique_ptr<TextTrace> trace = createTextTrace(
      files, path, [origin] { return nanosecondsBetween(origin, monotonicNow()) / 1000; }, error);
  if (!trace) {
    errors.push_back("cannot create the trace file " + error + "; " + std::string(untraced) +
                     " not traced");
  }
  return trace;
}

void closeTrace(std::unique_ptr<TextTrace> trace, ErrorLog& errors) {
  if (!trace) return;
  if (const std::string& failure = trace->finish(); !failure.empty()) {
    errors.push_back("the trace file is incomplete: " + failure);
  }
}

}  // namespace paxlnk
