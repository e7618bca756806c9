#include "app/failure_report.h"

#include "protocol/failure_cause.h"

namespace paxlnk {
namespace {

std::string recordCount(long records) {
  return std::to_string(records) + (records == 1 ? " record" : " records");
}

// A terminal that answered a packet after a pause and then nothing at all, its line still
// there, most likely ended its transfer: a damaged first byte of that packet (its SOH become
// 0x04) read as the end, which it answered once the line was quiet. That last ACK then stored
// nothing, and the count says so. A last ACK that came at once answered its packet: a
// terminal (or a server) that fell silent after it holds what was acknowledged.
bool wentSilentAfterItsLastAck(const TransferOutcome& outcome) {
  return outcome.records > 0 && outcome.cause == FailureCause::NoAnswer &&
         outcome.lastAckAfterAPause &&
         (outcome.stage == TransferStage::DataTransfer ||
          outcome.stage == TransferStage::Termination);
}

std::string whereTheRecordsAre(TransferDirection direction, const TransferOutcome& outcome) {
  if (direction == TransferDirection::Transmit) {
    if (outcome.records == 0) return "no record was acknowledged by the terminal";
    std::string where = recordCount(outcome.records) + " acknowledged by the terminal";
    if (wentSilentAfterItsLastAck(outcome)) {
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

std::string failureLine(TransferDirection direction, const TransferOutcome& outcome) {
  // An end someone chose is told as how it ended ("stopped by SIGINT"), a failure as why.
  const std::string words = causeWords(outcome);
  const bool failed = isFailure(outcome.cause);
  std::string line = direction == TransferDirection::Receive ? "receive " : "transmit ";
  line += (failed ? std::string("failed") : words) + " " + stageWords(outcome.stage);
  if (failed && !words.empty()) line += ": " + words;
  return line + "; " + whereTheRecordsAre(direction, outcome);
}

}  // namespace paxlnk
