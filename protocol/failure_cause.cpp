/*
 * Turns the stage and cause of an ended transfer into the phrases its reports print. Both switches
 * go without a default and fall through to an empty string, so a value with no case of its own
 * yields no words.
 */
#include "protocol/failure_cause.h"

#include "base/number_text.h"
#include "protocol/timing.h"
#include "protocol/transfer_outcome.h"

namespace paxlnk {

const char* stageWords(TransferStage stage) {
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

std::string causeWords(const TransferOutcome& outcome, std::string_view fileError) {
  switch (outcome.cause) {
    case FailureCause::Abandoned:
      return "abandoned with Esc";
    case FailureCause::NoAnswer:
      // Both numbers are worded from the timing constants, so the text follows a change made
      // there.
      return "no answer in " + countInWords(kAttempts) + " attempts of " +
             countInWords(kReadSeconds) + " seconds";
    case FailureCause::Refused:
      return countInWords(kAttempts) + " attempts in a row refused, the last \"" +
             outcome.lastStatus + "\"";
    case FailureCause::FileFailed:
      // The file's own error line wins; without one the status of the failed step stands in.
      return fileError.empty() ? outcome.lastStatus : std::string(fileError);
    case FailureCause::OutOfTurn:
      return "the terminal answered ACK to no packet (right behind its NAK, or before the "
             "packet could reach it): it took part of a packet for a whole one, maybe for the "
             "end of the transfer";
    case FailureCause::LineLost:
      return "the line was lost";
    case FailureCause::Stopped:
      // `stoppedHow` must read on from "stopped ": "by SIGINT" gives "stopped by SIGINT".
      return "stopped " + outcome.stoppedHow;
    case FailureCause::None:
      break;
  }
  return "";
}

// None gives true as well, so ask only about a transfer known to have ended without completing.
bool isFailure(FailureCause cause) {
  return cause != FailureCause::Abandoned && cause != FailureCause::Stopped;
}

}  // namespace paxlnk
