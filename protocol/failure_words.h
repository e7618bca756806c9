#pragma once

#include <string>

#include "protocol/transfer_outcome.h"

namespace paxlnk {

// The words every report of a failed transfer uses (the failure line on stderr, a station's
// log): the stage it ended in, and why its stages say it ended there.
const char* stageWords(TransferStage stage);

// Why the stages ended the transfer: for a file, the step that failed; empty when they did not
// fail it (completed, or Esc, which its report words itself).
std::string causeWords(const TransferOutcome& outcome);

}  // namespace paxlnk
