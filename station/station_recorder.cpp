/*
 * Takes an event through a fixed sequence: the journal line first, then the arrival observer, the
 * port's counts, the tally, and last the post to the model. The port word is filled in before all
 * of these, so they see the same one. A journal line that fails leads to a second event, which
 * goes to the tally and the model alone.
 */
#include "station/station_recorder.h"

#include <string>

#include "station/json_log_line.h"
#include "station/station_folders.h"

namespace paxlnk {

bool journalled(StationEventKind kind) {
  switch (kind) {
    case StationEventKind::Received:
    case StationEventKind::Sent:
    case StationEventKind::Failed:
    case StationEventKind::HookFailed:
    case StationEventKind::Stored:
    case StationEventKind::StoreDown:
    case StationEventKind::StoreBack:
      return true;
    default:
      return false;
  }
}

void StationRecorder::record(std::optional<std::size_t> port, StationEvent event) {
  if (port) {
    event.port = model_.name(*port).port;
    // A device that the event already names is kept.
    if (event.device.empty()) event.device = model_.name(*port).device;
  }
  std::string error;
  const std::string line = journalled(event.kind) ? jsonLogLine(event) : std::string();
  const bool unwritten = journalled(event.kind) && !journal_.append(line, error);
  // The store gets the arrival even when its journal line could not be written.
  if (event.kind == StationEventKind::Received && arrivalObserver_) {
    arrivalObserver_(event, line);
  }
  if (port && (event.kind == StationEventKind::Received || event.kind == StationEventKind::Sent)) {
    model_.countFile(*port, event.time);
  }
  if (port && event.kind == StationEventKind::Failed) model_.countFailure(*port, event.time);
  model_.tally().count(event);
  // Read before the post, which moves the event away.
  const WallTime when = event.time;
  model_.post(std::move(event));
  // Not sent through record(): a Failed event is journalled, so a journal that keeps failing would
  // recurse.
  if (unwritten) {
    StationEvent failure;
    failure.time = when;
    failure.kind = StationEventKind::Failed;
    failure.cause = "cannot write " + folders::kLogFile + ": " + error;
    model_.tally().count(failure);
    model_.post(std::move(failure));
  }
}

}  // namespace paxlnk

namespace paxlnk {

void StationRecorder::stopping(WallTime when, const std::string& cause) {
  // exchange() returns the old value, so just one of several racing threads finds false and goes
  // on.
  if (stopping_.exchange(true)) return;
  StationEvent event;
  event.time = when;
  event.kind = StationEventKind::Stopping;
  event.cause = cause;
  record(std::nullopt, std::move(event));
}

}  // namespace paxlnk
