#include "protocol/error_log.h"

#include <string>

namespace paxlnk {

void logError(ErrorLog& errors, std::string_view what, std::string_view reason) {
  std::string line(what);
  if (!reason.empty()) {
    line += ' ';
    line += reason;
  }
  errors.push_back(std::move(line));
}

}  // namespace paxlnk
