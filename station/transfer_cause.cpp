#include "station/transfer_cause.h"

#include "protocol/failure_cause.h"

namespace paxlnk {

std::string transferCause(const TransferOutcome& outcome, const ErrorLog& errors) {
  std::string why = causeWords(outcome, errors.empty() ? std::string() : errors.back());
  if (why.empty()) why = "failed";
  // The station made the handshake itself, in its offer: a transfer it started ended before
  // the terminal's sizing packet.
  const char* stage = outcome.stage == TransferStage::BeforeHandshake ? "before the sizing packet"
                                                                      : stageWords(outcome.stage);
  return why + ", " + stage;
}

}  // namespace paxlnk
