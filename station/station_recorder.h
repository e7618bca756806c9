#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "station/station_event.h"
#include "station/station_model.h"
#include "station/synced_line_log.h"

namespace paxlnk {

// Where the station's events go, from any thread: the ports' workers and the hooks' runner.
//
// What scripts read is written first: an arrival, a file sent, a failure and a hook that
// failed are appended to station.jsonl and synced before the event goes on, so a script that
// sees the log line or the dashboard's "done" finds the JSON line too. Then the event is
// posted for the log lines (written by the station's main thread, never by a worker), and a
// file or a failure is counted for the port's day.
class StationRecorder {
 public:
  StationRecorder(StationModel& model, SyncedLineLog& journal) : model_(model), journal_(journal) {}

  // Records `event` of port `port` (an index into the model; empty: the station as a whole).
  // The event's port word and device are filled in from the model. A JSON line that cannot be
  // written is told as a failure of the station on the log lines.
  void record(std::optional<std::size_t> port, StationEvent event);
  // The station stops, for `cause` ("SIGTERM", "asked on the dashboard"): recorded once,
  // by whichever thread sees the stop first, so that the "stopping" line comes before the
  // lines of the transfers it cuts.
  void stopping(WallTime when, const std::string& cause);

  // Each arrival whose JSON line is on stable storage goes to `observer` too (with that line),
  // on the thread that records it, before the event is posted: the site's store spools it
  // there. Set before the ports' threads start.
  using ArrivalObserver = std::function<void(const StationEvent&, std::string_view line)>;
  void observeArrivals(ArrivalObserver observer) { arrivalObserver_ = std::move(observer); }

 private:
  ArrivalObserver arrivalObserver_;
  StationModel& model_;
  SyncedLineLog& journal_;
  std::atomic<bool> stopping_{false};
};

// Whether scripts find `kind` in station.jsonl.
bool journalled(StationEventKind kind);

}  // namespace paxlnk
