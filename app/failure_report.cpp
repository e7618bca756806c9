#include "app/failure_report.h"

#include <string.h>

#include "protocol/failure_words.h"

namespace paxlnk {
namespace {

// How the transfer ended ("failed", "abandoned with Esc", "stopped by SIGINT") and, for a
// failure, why.
struct Ending {
  std::string how;
  std::string why;
};

Ending endingOf(const TransferOutcome& outcome, const EndOfRun& end) {
  if (end.stopSignal != 0) {
    const char* name = sigabbrev_np(end.stopSignal);
    return {std::string("stopped by ") +
                (name ? "SIG" + std::string(name) : "signal " + std::to_string(end.stopSignal)),
            ""};
  }
  // A lost line is why the attempts found nothing: it comes before what they saw.
  if (end.lineLost) return {"failed", "the line was lost"};
  switch (outcome.cause) {
    case FailureCause::Abandoned:
      return {"abandoned with Esc", ""};
    case FailureCause::NoAnswer:
    case FailureCause::Refused:
    case FailureCause::FileFailed:
    case FailureCause::OutOfTurn:
      return {"failed", causeWords(outcome)};
    case FailureCause::None:
      break;
  }
  return {"failed", ""};
}

std::string recordCount(long records) {
  return std::to_string(records) + (records == 1 ? " record" : " records");
}

// A terminal that answered a packet and then nothing at all, its line still there, most likely
// ended its transfer: a damaged first byte of that packet (its SOH become 0x04) read as the
// end, which it answered once the line was quiet, as it answers a packet. That last ACK then
// stored nothing, and the count says so.
bool wentSilentAfterItsLastAck(const TransferOutcome& outcome, const EndOfRun& end) {
  return outcome.records > 0 && outcome.cause == FailureCause::NoAnswer && !end.lineLost &&
         end.stopSignal == 0 &&
         (outcome.stage == TransferStage::DataTransfer ||
          outcome.stage == TransferStage::Termination);
}

std::string whereTheRecordsAre(TransferDirection direction, const TransferOutcome& outcome,
                               const EndOfRun& end) {
  if (direction == TransferDirection::Transmit) {
    if (outcome.records == 0) return "no record was acknowledged by the terminal";
    std::string where = recordCount(outcome.records) + " acknowledged by the terminal";
    if (wentSilentAfterItsLastAck(outcome, end)) {
      where +=
          ", the last just before it went silent: a terminal that took a damaged byte for "
          "the end of the transfer holds " +
          std::to_string(outcome.records - 1);
    }
    return where;
  }
  if (outcome.records == 0) return "no record received";
  const std::string& file = outcome.inName ? outcome.fileName : outcome.partName;
  return recordCount(outcome.records) + " received " + (outcome.records == 1 ? "is" : "are") +
         " in " + file;
}

}  // namespace

std::string failureLine(TransferDirection direction, const TransferOutcome& outcome,
                        const EndOfRun& end) {
  const Ending ending = endingOf(outcome, end);
  std::string line = direction == TransferDirection::Receive ? "receive " : "transmit ";
  line += ending.how + " " + stageWords(outcome.stage);
  if (!ending.why.empty()) line += ": " + ending.why;
  return line + "; " + whereTheRecordsAre(direction, outcome, end);
}

}  // namespace paxlnk
