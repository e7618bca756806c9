/*
 * Takes one port through its rounds: open the device, offer the line, carry out the transfer that
 * answers, offer again. run() loops until an exception leaves it, a stop request being one, and
 * the paths that lose the line end in attach(), so the next offer finds the port open. An arrival
 * goes through receive(), a terminal's call through answerCall() and send(). What happens is told
 * twice, as an event by record() and as the row's state by show(), while sink_ feeds the row
 * during a followed transfer.
 */
#include "station/port_worker.h"

#include "base/stop_request.h"
#include "protocol/receive_transfer.h"
#include "protocol/transmit_transfer.h"
#include "station/arrival_name.h"
#include "station/arrival_placement.h"
#include "station/failure_kind.h"
#include "station/port_offer.h"
#include "station/station_folders.h"
#include "station/station_timing.h"
#include "station/transfer_cause.h"

namespace paxlnk {
namespace {

// A failure as the port words it ("/dev/ttyUSB0: Input/output error", "/dev/ttyUSB0 does not
// exist ...") without the device at its start, which the log line names already.
std::string withoutDevice(const std::string& failure, const std::string& device) {
  if (failure.rfind(device, 0) != 0) return failure;
  const std::string rest = failure.substr(device.size());
  if (rest.rfind(": ", 0) == 0) return rest.substr(2);
  if (rest.rfind(' ', 0) == 0) return rest.substr(1);
  // A device whose name merely begins with this one keeps its text whole: for "/dev/ttyUSB1", the
  // failure "/dev/ttyUSB10: busy" leaves "0: busy", which fits neither form.
  return failure;
}

// A transfer the station's stop cut, and one whose line did not come back in time: what the
// station saw, over what the stages had found.
TransferOutcome stoppedWithTheStation(TransferOutcome outcome) {
  // Marks a copy; the transfer's own state keeps what the stages found, and send() still takes its
  // record count from there.
  outcome.stopped("with the station");
  return outcome;
}

TransferOutcome lostWithTheLine(TransferOutcome outcome) {
  outcome.lineWasLost();
  return outcome;
}

}  // namespace

// The two callbacks given to line_ serve a transfer held while its device is away. They use sink_
// and the event helpers through this, and link_ ties the same sink_ and line_ to the protocol
// stages, so the worker must stay in place for as long as it runs.
PortWorker::PortWorker(PortWorkerSetup setup)
    : setup_(std::move(setup)),
      recorder_(setup_.recorder),
      sink_(setup_.model, setup_.row, setup_.serial, setup_.trace),
      line_(setup_.serial, setup_.attachment,
            {[this](const std::string& why) {
               StationEvent gone = event(StationEventKind::Gone);
               gone.cause = withoutDevice(why, device()) +
                            "; the transfer waits for the device to come back";
               record(std::move(gone));
               show(port_state::Gone{});
             },
             [this] {
               record(event(StationEventKind::Back));
               // Puts the followed transfer's progress back on the row, over the Gone state shown
               // when the device went.
               sink_.publish();
             }}),
      link_{setup_.serial, keys_, setup_.files, setup_.trace, sink_, &line_} {}

StationEvent PortWorker::event(StationEventKind kind) const {
  StationEvent made;
  made.time = setup_.clock();
  made.kind = kind;
  return made;
}

// Called before each offer and each attempt to open, so a notice that stands for hours comes by
// many times; noticesTold_ lets a given text into the log once in the worker's life.
void PortWorker::tellNotices() {
  for (const std::string& notice : setup_.serial.notices()) {
    if (!noticesTold_.insert(notice).second) continue;
    StationEvent told = event(StationEventKind::Notice);
    told.cause = withoutDevice(notice, device());
    record(std::move(told));
  }
}

void PortWorker::run() {
  // Nothing has been told as gone yet, so a port that opens at the first attempt records Waiting
  // without a Back before it.
  attach(false);
  for (;;) {
    tellNotices();
    switch (offerPort(link_, setup_.port)) {
      case OfferEnd::SizingBegins:
        receive();
        break;
      case OfferEnd::Call:
        answerCall();
        break;
      case OfferEnd::LineLost:
        lost();
        break;
    }
  }
}

// Closes the port and leaves the reason on the row. It does not reopen: a new run() does that, as
// it starts with attach().
void PortWorker::recoverFromFailure(const std::string& why) {
  setup_.serial.SWCLOSECOM(setup_.port, 0);
  show(port_state::Failed{why});
}

// Tries until the port is open; only an exception ends it otherwise. goneTold says whether the log
// already holds a Gone for this absence: it keeps a missing device from being logged twice, and it
// decides whether the opening is logged as Back.
void PortWorker::attach(bool goneTold) {
  // Since when the device has been refusing the open, while it is (a plain pair: GCC takes an
  // optional's value here for maybe uninitialized).
  bool refusing = false;
  std::int64_t refusedSince = 0;
  std::string refusalTold;
  for (;;) {
    throwIfStopRequested();
    tellNotices();
    const PortAttachment::Attempt attempt = setup_.attachment.open();
    if (attempt.opened == PortAttachment::Opened::Yes) {
      // A port that came back offers itself again: "back", then "waiting" as at the start.
      if (goneTold) record(event(StationEventKind::Back));
      record(event(StationEventKind::Waiting));
      show(port_state::Waiting{});
      return;
    }
    if (attempt.opened == PortAttachment::Opened::Missing) {
      // A device that vanishes and reappears gets the whole settling time again.
      refusing = false;
      if (!goneTold) {
        StationEvent gone = event(StationEventKind::Gone);
        gone.cause = withoutDevice(attempt.why, device());
        record(std::move(gone));
        goneTold = true;
      }
      show(port_state::Gone{});
      setup_.attachment.awaitChange(kSlowLook);
      continue;
    }
    // There, but refusing: a device udev has just made may not have its permissions yet.
    const std::int64_t now = setup_.serial.nanosecondsNow();
    if (!refusing) {
      refusing = true;
      refusedSince = now;
    }
    const std::int64_t settle =
        std::chrono::duration_cast<std::chrono::nanoseconds>(kSettleAfterAppearing).count();
    // While the refusal is younger than the settling time it is neither logged nor shown, and the
    // next attempt comes soon. A device that opens within that time leaves no trace of the
    // refusal.
    if (now - refusedSince < settle) {
      setup_.attachment.awaitChange(kRetryShortly);
      continue;
    }
    // Compared with the last refusal logged, not with all of them: refusals worded A, A, B, A give
    // three events, for the first A, for B and for the last A.
    if (attempt.why != refusalTold) {
      StationEvent gone = event(StationEventKind::Gone);
      gone.cause = withoutDevice(attempt.why, device());
      record(std::move(gone));
      refusalTold = attempt.why;
      goneTold = true;
    }
    show(port_state::Failed{attempt.why});
    setup_.attachment.awaitChange(kSlowLook);
  }
}

// Reads the failure text before closing the port, then closes it so that attach() opens it afresh.
// Passing true makes the reopening log Back without a second Gone.
void PortWorker::lost() {
  StationEvent gone = event(StationEventKind::Gone);
  gone.cause = withoutDevice(setup_.serial.lineFailure(setup_.port), device());
  setup_.serial.SWCLOSECOM(setup_.port, 0);
  record(std::move(gone));
  show(port_state::Gone{});
  attach(true);
}

// Receives one file after offerPort() has taken the SOH. The lambdas below hold references to this
// call's locals, so sink_ must stop following before the function is left, by return or by
// exception.
void PortWorker::receive() {
  ArrivalPlacement placement(portWord());
  ReceiveTransfer transfer(link_, placement);
  const ReceiveState& state = transfer.state();
  sink_.clearErrors();
  std::string announced;
  // Set once the sizing packet is accepted; receiveFailed() uses it to tell a transfer that began
  // from noise on the line.
  bool sized = false;
  // The arrival as it will be recorded, made the moment it is in inbox/ (before the EOT's ACK),
  // so that what is spooled then carries the fields its station.jsonl line will.
  std::optional<StationEvent> placed;
  // Reads the announced name and the record count when called, not when defined, and its event
  // carries the time of that call.
  const auto arrival = [&](const std::string& path) {
    StationEvent received = event(StationEventKind::Received);
    received.name = announced;
    received.path = path;
    received.recordLength = state.recordLength;
    received.records = state.outcome.records;
    return received;
  };
  // Without an observer (no site's store) the arrival is made once the transfer is done, as
  // it always was.
  if (recorder_.observesArrivals()) {
    placement.observePlaced([&](const std::string& path) {
      // Kept so that the event recorded after the transfer is this very one, with the same time
      // and fields as the observer was given.
      placed = arrival(path);
      recorder_.arrivalPlaced(setup_.row, *placed);
    });
  }
  const auto row = [&]() -> PortState {
    return port_state::Receiving{announced, sink_.percentDone(), sink_.secondsLeftNow(),
                                 sink_.progressNow(state.recordLength)};
  };
  line_.transferBegins();
  bool completed = false;
  try {
    completed = transfer.receiveAfterHandshake(setup_.port, [&] {
      StationEvent receiving = event(StationEventKind::Receiving);
      // The placement gets the same time as the Receiving event, rather than a second reading of
      // the clock.
      placement.sizingAccepted(receiving.time);
      announced = keepAnnouncedName(state.fileName).announced;
      sized = true;
      receiving.name = announced;
      receiving.recordLength = state.recordLength;
      receiving.records = state.recordsAnnounced;
      record(std::move(receiving));
      sink_.follow(row);
    });
  } catch (const StopRequested& stop) {
    sink_.stopFollowing();
    line_.transferEnds();
    // The stop is noted before this port's failure, so the failure follows its reason. The rethrow
    // then carries the stop out of run().
    recorder_.stopping(setup_.clock(), signalWord(stop.signalNumber));
    receiveFailed(state, stoppedWithTheStation(state.outcome), announced, sized);
    throw;
  } catch (...) {
    sink_.stopFollowing();
    line_.transferEnds();
    throw;
  }
  sink_.stopFollowing();
  const bool lineLost = line_.transferEnds();
  if (completed) {
    // Recorded before the linger, so a stop or a lost line during the linger cannot cost the
    // arrival its event.
    arrived(placed ? std::move(*placed) : arrival(state.outcome.fileName), announced, state);
    // The linger answers a repeated EOT, and it is also where a line that went after the arrival
    // is noticed; lost() then closes, logs and reopens.
    if (!lingerAfterArrival(link_, setup_.port)) lost();
    return;
  }
  receiveFailed(state, lineLost ? lostWithTheLine(state.outcome) : state.outcome, announced, sized);
  if (lineLost) attach(true);  // closed by the hold that ran out, its going told then
}

void PortWorker::arrived(StationEvent received, const std::string& announced,
                         const ReceiveState& state) {
  const TransferOutcome& outcome = state.outcome;
  // Taken before the event is moved into record(); the row needs the time afterwards.
  const LocalTime at = localTimeOf(received.time);
  record(std::move(received));  // on stable storage in station.jsonl before it is shown done
  show(port_state::Done{announced, outcome.records, at});
  if (setup_.hooks != nullptr) {
    setup_.hooks->run(
        {portWord(), device(), announced, state.recordLength, outcome.records, outcome.fileName});
  }
}

// Logs and shows an arrival that did not complete. The outcome comes separately from the state
// because the caller may have marked it as stopped or as lost with the line.
void PortWorker::receiveFailed(const ReceiveState& state, TransferOutcome outcome,
                               const std::string& announced, bool sized) {
  // An SOH that no sizing packet followed at all is line noise (or a terminal that went at
  // once): no transfer began, and the port simply offers itself again.
  if (!sized && outcome.cause == FailureCause::NoAnswer) return;
  StationEvent failed = event(StationEventKind::Failed);
  // Without an accepted sizing packet there is no announced name or record length to give.
  if (sized) {
    failed.name = announced;
    failed.recordLength = state.recordLength;
  }
  failed.records = outcome.records;
  // A part file that holds no record was removed: nothing was kept.
  if (outcome.records > 0) failed.path = outcome.inName ? outcome.fileName : outcome.partName;
  failed.cause = transferCause(outcome, sink_.errors());
  failed.failure = failureKind(outcome);
  // Copied out because the event is moved away before the row is shown.
  const std::string cause = *failed.cause;
  record(std::move(failed));
  show(port_state::Failed{cause});
}

// Tells what went wrong while a file was being picked, whether or not one was found. Files set
// aside are logged under their names, general errors by their text alone. It moves the error texts
// out of the pick, so a pick is passed here once.
void PortWorker::recordPickFailures(OutboxPick& pick) {
  for (OutboxSetAside& aside : pick.setAside) {
    StationEvent failed = event(StationEventKind::Failed);
    failed.name = aside.name;
    if (!aside.path.empty()) failed.path = aside.path;
    failed.cause = aside.cause;
    failed.failure = kOutboxFailure;
    record(std::move(failed));
  }
  for (std::string& error : pick.errors) {
    StationEvent failed = event(StationEventKind::Failed);
    failed.cause = std::move(error);
    failed.failure = kOutboxFailure;
    record(std::move(failed));
  }
}

// Looks for a file in the port's own outbox and, only when that has none, in the site's if there
// is one. With nothing to send it returns without a byte on the line, and run() offers the port
// again.
void PortWorker::answerCall() {
  OutboxSource* source = &setup_.outbox;
  OutboxPick pick = setup_.outbox.claimNext(portWord(), setup_.clock());
  recordPickFailures(pick);
  if (!pick.file && setup_.siteOutbox != nullptr) {
    // The source must change along with the pick, as send() reports the file's fate to the source
    // it is given.
    source = setup_.siteOutbox;
    pick = setup_.siteOutbox->claimNext(portWord(), setup_.clock());
    recordPickFailures(pick);
  }
  const std::int64_t now = setup_.serial.nanosecondsNow();
  // The gap is measured from the previous call, not from the first. A terminal that keeps calling
  // at short intervals is therefore told of once, however long it goes on, and a call after a
  // longer pause is told anew.
  if (!lastCallAt_ || now - *lastCallAt_ > kSameCallerNanoseconds) emptyCallTold_ = false;
  lastCallAt_ = now;
  if (!pick.file) {
    if (!emptyCallTold_) {
      StationEvent waiting = event(StationEventKind::Waiting);
      waiting.cause =
          "a terminal called; nothing waits for " + portWord() + " in " + folders::kOutbox + "/";
      record(std::move(waiting));
      emptyCallTold_ = true;
    }
    return;
  }
  // A file was found, so the next call that finds none is worth an event again, even from the same
  // caller.
  emptyCallTold_ = false;
  send(*pick.file, *source);
}

// Sends one claimed file and then tells its source how that ended. The row lambda refers to the
// file, which belongs to the caller's pick and outlives this call.
void PortWorker::send(const OutboxFile& file, OutboxSource& source) {
  StationEvent sending = event(StationEventKind::Sending);
  sending.name = file.name;
  sending.recordLength = file.format.recordLength;
  sending.records = file.format.records;
  record(std::move(sending));

  TransmitTransfer transfer(link_);
  const TransmitState& state = transfer.state();
  sink_.clearErrors();
  line_.transferBegins();
  sink_.follow([&]() -> PortState {
    return port_state::Sending{file.name, sink_.percentDone(), sink_.secondsLeftNow(),
                               sink_.progressNow(file.format.recordLength)};
  });
  // The event's record count is what the transfer reached, while the Sending event gave the file's
  // full count. The text in after says what became of the file and is appended to the cause, so
  // the log and the row both show it.
  const auto failed = [&](const TransferOutcome& outcome, const std::string& where,
                          const std::string& after) {
    StationEvent failure = event(StationEventKind::Failed);
    failure.name = file.name;
    failure.path = where;
    failure.recordLength = file.format.recordLength;
    failure.records = state.outcome.records;
    failure.cause = transferCause(outcome, sink_.errors()) + after;
    failure.failure = failureKind(outcome);
    const std::string cause = *failure.cause;
    record(std::move(failure));
    show(port_state::Failed{cause});
  };
  bool completed = false;
  try {
    completed = transfer.transmitAfterHandshake(setup_.port, file.path, file.format.recordLength,
                                                file.format.records);
  } catch (const StopRequested& stop) {
    sink_.stopFollowing();
    line_.transferEnds();
    recorder_.stopping(setup_.clock(), signalWord(stop.signalNumber));
    std::string error;
    // A stop gives the file back instead of marking it failed. The logged path tells where to
    // look: its origin when that worked, the claimed path with the error when it did not.
    if (source.giveBack(file, error)) {
      failed(stoppedWithTheStation(state.outcome), file.origin, "; back in the outbox");
    } else {
      failed(stoppedWithTheStation(state.outcome), file.path, "; " + error);
    }
    throw;
  } catch (...) {
    // The worker failed (memory, a fault): the file is given back for the next call, and the
    // worker is started again (station/worker_restart.h).
    sink_.stopFollowing();
    line_.transferEnds();
    std::string error;
    (void)setup_.outbox.giveBack(file, error);
    throw;
  }
  sink_.stopFollowing();
  const bool lineLost = line_.transferEnds();
  if (completed) {
    StationEvent sent = event(StationEventKind::Sent);
    std::string placed;
    std::string error;
    // The file has been sent even if putting it away fails, so the event remains Sent, with the
    // claimed path and the error as its cause.
    sent.path = source.markSent(file, sent.time, placed, error) ? placed : file.path;
    if (!error.empty()) sent.cause = error;
    sent.name = file.name;
    sent.recordLength = file.format.recordLength;
    sent.records = state.outcome.records;
    const LocalTime at = localTimeOf(sent.time);
    record(std::move(sent));
    show(port_state::Done{file.name, state.outcome.records, at});
  } else {
    const TransferOutcome ended = lineLost ? lostWithTheLine(state.outcome) : state.outcome;
    // Marked before the failure is logged, because the event needs the resulting path and failure
    // count. A second failure that does not set the file aside ends the cause with "; failure 2
    // of", the value of kOutboxAttempts and ", back in the outbox".
    const OutboxSource::FailureOutcome outcome =
        source.markFailed(file, setup_.clock(), transferCause(ended, sink_.errors()));
    std::string after = outcome.setAside
                            ? "; set aside after " + std::to_string(outcome.failures) + " failures"
                            : "; failure " + std::to_string(outcome.failures) + " of " +
                                  std::to_string(kOutboxAttempts) + ", back in the outbox";
    if (!outcome.error.empty()) after += "; " + outcome.error;
    failed(ended, outcome.path, after);
  }
  // Goes straight to attach() and not through lost(), which would log a second Gone for the same
  // absence. This holds for a completed transfer too.
  if (lineLost) attach(true);
}

}  // namespace paxlnk
