#pragma once

#include <string>

#include "protocol/error_log.h"
#include "protocol/transfer_outcome.h"

namespace paxlnk {

// What only the station sees of a transfer that did not complete.
struct TransferCut {
  bool lineLost = false;  // the line went and did not come back in time
  bool stopped = false;   // the station stopped while it ran
};

// Why a station's transfer did not complete, in a few words for its log line, its JSON line
// and its dashboard row: why, then where ("no answer in ten attempts of ten seconds, in the
// data stage"). A file that let the transfer down is told by the transfer's last error line
// ("cannot create the received file \x1B.TXT: names that hold control characters are
// refused"), which says more than the step. The bytes are as they came: each log shows them
// safely.
std::string transferCause(const TransferOutcome& outcome, const ErrorLog& errors,
                          const TransferCut& cut);

}  // namespace paxlnk
