#include "station/transfer_cause.h"

namespace paxlnk {
namespace {

const char* stageWords(TransferStage stage) {
  switch (stage) {
    case TransferStage::BeforeHandshake:
      return "before the sizing packet";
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

std::string why(const TransferOutcome& outcome, const ErrorLog& errors, const TransferCut& cut) {
  if (cut.stopped) return "cut by the station's stop";
  // A lost line is why the attempts found nothing: it comes before what they saw.
  if (cut.lineLost) return "the line was lost and did not come back in time";
  switch (outcome.cause) {
    case FailureCause::NoAnswer:
      return "no answer in ten attempts of ten seconds";
    case FailureCause::Refused:
      return "ten attempts in a row refused, the last \"" + outcome.lastStatus + "\"";
    case FailureCause::FileFailed:
      return errors.empty() ? outcome.lastStatus : errors.back();
    case FailureCause::OutOfTurn:
      return "the terminal answered ACK to no packet: it is out of step";
    case FailureCause::Abandoned:  // a station has no Esc; told plainly should it ever come
      return "abandoned";
    case FailureCause::None:
      break;
  }
  return "failed";
}

}  // namespace

std::string transferCause(const TransferOutcome& outcome, const ErrorLog& errors,
                          const TransferCut& cut) {
  return why(outcome, errors, cut) + ", " + stageWords(outcome.stage);
}

}  // namespace paxlnk
