#pragma once

#include <string>

#include "protocol/transfer_events.h"
#include "protocol/transfer_outcome.h"

namespace paxlnk {

// The one line a failed or abandoned transfer leaves on stderr: the stage it failed in, why,
// and the records stored and where, for instance "receive failed in the data stage: no answer
// in ten attempts of ten seconds; 104 records received are in DATA.TXT.part". A name from the
// terminal is kept as it came: the line is shown safely where it is written.
std::string failureLine(TransferDirection direction, const TransferOutcome& outcome);

}  // namespace paxlnk
