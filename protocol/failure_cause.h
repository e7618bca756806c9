#pragma once

#include <string>
#include <string_view>

namespace paxlnk {

enum class TransferStage { BeforeHandshake, Handshake, PacketSizing, DataTransfer, Termination };

// Why a transfer ended without completing: what its stages found, and what only the program
// around them sees (a line that stopped working, a stop). Every report of a failed transfer
// words it with causeWords: the failure line on stderr, a station's log lines, its JSON
// lines and its dashboard row. A new cause is a value here and its words in failure_cause.cpp.
enum class FailureCause {
  None,        // completed, or still running
  Abandoned,   // Esc
  NoAnswer,    // ten attempts of ten seconds, and nothing came back to any of them
  Refused,     // ten attempts in a row failed; the outcome's `lastStatus` says how the last did
  FileFailed,  // a file let the transfer down; `lastStatus` says which step, the error lines why
  OutOfTurn,   // the terminal answered ACK to no packet: it is out of step with the packets
  LineLost,    // the port's line stopped working (and, at a station, did not come back in time)
  Stopped,     // a stop was asked for while it ran; `stoppedHow` says by what
};

struct TransferOutcome;

// The stage a transfer ended in, as every report words it: "in the data stage".
const char* stageWords(TransferStage stage);

// Why the transfer ended, in a few words: "no answer in ten attempts of ten seconds",
// "abandoned with Esc", "stopped by SIGINT". A file that failed is told by its step, or by
// `fileError` (the file's own error line, which says more) where the report has no other line
// for it. Empty for None.
std::string causeWords(const TransferOutcome& outcome, std::string_view fileError = {});

// False for an end that someone chose (Esc, a stop): its words say how it ended, where a
// failure's say why.
bool isFailure(FailureCause cause);

}  // namespace paxlnk
