#pragma once

#include <string>

#include "protocol/transfer_outcome.h"

namespace paxlnk {

// A failure's kind in one word, for the metrics' label (a bounded set, where the cause's
// words quote files and servers): a transfer's "no_answer", "refused", "file", "out_of_turn",
// "abandoned", "line_lost", "stopped"; a file of the outbox set aside or unreadable: "outbox";
// anything else of the station's own: "station".
std::string failureKind(const TransferOutcome& outcome);
inline const std::string kOutboxFailure = "outbox";

}  // namespace paxlnk
