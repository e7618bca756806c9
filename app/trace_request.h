#pragma once

#include <memory>
#include <string_view>

#include "files/file_system.h"
#include "protocol/error_log.h"
#include "protocol/link.h"
#include "protocol/text_trace.h"

namespace paxlnk {

// The line trace PAXLNK_TRACE asks for (`path`: its value, nullptr when unset), created now
// and timed from now on the monotonic clock. A file that cannot be created, or a name that is
// not a regular file (a FIFO, a device), is reported in `errors` and `untraced` (the run, a
// station's port) goes on without it: nullptr. An empty value asks for no trace.
std::unique_ptr<TextTrace> openRequestedTrace(const char* path, FileSystem& files, ErrorLog& errors,
                                              std::string_view untraced = "the run was");

// Writes out the rest of the trace and closes it; a trace that could not be written whole is
// reported in `errors`.
void closeTrace(std::unique_ptr<TextTrace> trace, ErrorLog& errors);

}  // namespace paxlnk
