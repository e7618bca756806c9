/*
 * Joins a failure and its reason into one line for the listener, with no trailing blank when the
 * reason is empty.
 */
#include "protocol/error_log.h"

namespace paxlnk {

void logError(TransferEvents& events, std::string_view what, std::string_view reason) {
  std::string line(what);
  if (!reason.empty()) {
    line += ' ';
    line += reason;
  }
  events.error(std::move(line));
}

}  // namespace paxlnk
