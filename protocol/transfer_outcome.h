#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "protocol/failure_cause.h"

namespace paxlnk {

// How a transfer went: the stage it reached, why it ended there, and where its records are.
// The stages fill it in; the program reports it at exit.
struct TransferOutcome {
  TransferStage stage = TransferStage::BeforeHandshake;
  FailureCause cause = FailureCause::None;
  std::string lastStatus;
  std::string stoppedHow;  // Stopped: "by SIGINT", "with the station"
  // Receive: records stored; transmit: records sent and acknowledged.
  long records = 0;
  // Transmit: the last ACK came only after a pause (SEND4ACK), as a terminal answers what it
  // took for the end of the transfer once the line has been quiet, not at once as it answers
  // a packet.
  bool lastAckAfterAPause = false;

  // Receive only: the received file's name and the part file the records go to until the
  // transfer is complete; `inName` once the part file has become the received file.
  std::string fileName;
  std::string partName;
  bool inName = false;

  void startStage(TransferStage next) {
    stage = next;
    attemptsStartAgain();
  }
  // A step of the stage succeeded (a good record): its attempts count from nothing again.
  void attemptsStartAgain() {
    anythingCameBack_ = false;
    lastStatus.clear();
  }
  // One attempt failed: `status` as the screen shows it, `cameBack` when the other side sent
  // anything at all in answer.
  void attemptFailed(std::string_view status, bool cameBack) {
    lastStatus = status;
    anythingCameBack_ = anythingCameBack_ || cameBack;
  }
  void fileFailed(std::string_view step) {
    cause = FailureCause::FileFailed;
    lastStatus = step;
  }
  void answeredOutOfTurn() { cause = FailureCause::OutOfTurn; }
  // The port's line stopped working: that is why the attempts found nothing, so it comes
  // before what they saw.
  void lineWasLost() {
    if (cause != FailureCause::Stopped) cause = FailureCause::LineLost;
  }
  // A stop was asked for while the transfer ran: it ends it, whatever the stage had found.
  void stopped(std::string how) {
    cause = FailureCause::Stopped;
    stoppedHow = std::move(how);
  }
  // The stage returned false: why, unless a file or the terminal already said so.
  void stageFailed(bool escPressed) {
    if (cause == FailureCause::FileFailed || cause == FailureCause::OutOfTurn) return;
    if (escPressed) {
      cause = FailureCause::Abandoned;
    } else {
      cause = anythingCameBack_ ? FailureCause::Refused : FailureCause::NoAnswer;
    }
  }

 private:
  bool anythingCameBack_ = false;
};

}  // namespace paxlnk
