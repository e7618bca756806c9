#include "app/failure_report.h"

#include <string.h>

#include "protocol/timing.h"
#include "ui/number_text.h"

namespace paxlnk {
namespace {

const char* stageName(TransferStage stage) {
  switch (stage) {
    case TransferStage::BeforeHandshake:
      return "before the handshake";
    case TransferStage::Handshake:
      return "in the handshake";
    case TransferStage::PacketSizing:
      return "in packet sizing";
    case TransferStage::DataTransfer:
      return "in the data stage";
    case TransferStage::Termination:
      return "in termination";
  }
  return "";
}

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
      return {"failed", "no answer in " + countInWords(kAttempts) + " attempts of " +
                            countInWords(kReadSeconds) + " seconds"};
    case FailureCause::Refused:
      return {"failed", countInWords(kAttempts) + " attempts in a row refused, the last \"" +
                            outcome.lastStatus + "\""};
    case FailureCause::FileFailed:
      return {"failed", outcome.lastStatus};
    case FailureCause::OutOfTurn:
      return {"failed",
              "the terminal answered ACK to no packet (right behind its NAK, or before the "
              "packet could reach it): it took part of a packet for a whole one, maybe for the "
              "end of the transfer"};
    case FailureCause::None:
      break;
  }
  return {"failed", ""};
}

std::string recordCount(long records) {
  return std::to_string(records) + (records == 1 ? " record" : " records");
}

std::string whereTheRecordsAre(TransferDirection direction, const TransferOutcome& outcome) {
  if (direction == TransferDirection::Transmit) {
    return outcome.records == 0 ? "no record was acknowledged by the terminal"
                                : recordCount(outcome.records) + " acknowledged by the terminal";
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
  line += ending.how + " " + stageName(outcome.stage);
  if (!ending.why.empty()) line += ": " + ending.why;
  return line + "; " + whereTheRecordsAre(direction, outcome);
}

}  // namespace paxlnk
