#pragma once

#include <string>

#include "protocol/error_log.h"
#include "protocol/transfer_outcome.h"

namespace paxlnk {

// Why a station's transfer did not complete, in a few words for its log line, its JSON line
// and its dashboard row: why, then where ("no answer in ten attempts of ten seconds, in the
// data stage"). A file that let the transfer down is told by the transfer's last error line
// ("cannot create the received file \x1B.TXT: names that hold control characters are
// refused"), which says more than the step. The bytes are as they came: each log shows them
// safely.
std::string transferCause(const TransferOutcome& outcome, const ErrorLog& errors);

}  // namespace paxlnk
