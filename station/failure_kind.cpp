#include "station/failure_kind.h"

namespace paxlnk {

std::string failureKind(const TransferOutcome& outcome) {
  switch (outcome.cause) {
    case FailureCause::NoAnswer:
      return "no_answer";
    case FailureCause::Refused:
      return "refused";
    case FailureCause::FileFailed:
      return "file";
    case FailureCause::OutOfTurn:
      return "out_of_turn";
    case FailureCause::Abandoned:
      return "abandoned";
    case FailureCause::LineLost:
      return "line_lost";
    case FailureCause::Stopped:
      return "stopped";
    case FailureCause::None:
      break;
  }
  return "station";
}

}  // namespace paxlnk
