#include "station/transfer_cause.h"

#include "protocol/failure_words.h"

namespace paxlnk {
namespace {

std::string why(const TransferOutcome& outcome, const ErrorLog& errors, const TransferCut& cut) {
  if (cut.stopped) return "cut by the station's stop";
  // A lost line is why the attempts found nothing: it comes before what they saw.
  if (cut.lineLost) return "the line was lost and did not come back in time";
  switch (outcome.cause) {
    case FailureCause::FileFailed:  // the file's own error says more than the step
      return errors.empty() ? outcome.lastStatus : errors.back();
    case FailureCause::NoAnswer:
    case FailureCause::Refused:
    case FailureCause::OutOfTurn:
      return causeWords(outcome);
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
  // The station made the handshake itself, in its offer: a transfer it started ended before
  // the terminal's sizing packet.
  const char* stage = outcome.stage == TransferStage::BeforeHandshake ? "before the sizing packet"
                                                                      : stageWords(outcome.stage);
  return why(outcome, errors, cut) + ", " + stage;
}

}  // namespace paxlnk
