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
  // `received` (a Received event of port `port`) is in inbox/: its port word and device are
  // filled in, and it goes to the arrival observer. record() it later, once the transfer is
  // done, for station.jsonl and the log lines.
  void arrivalPlaced(std::size_t port, StationEvent& received);

  // An arrival just placed in inbox/ (renamed and synced, its EOT not yet acknowledged) goes
  // to `observer` with the station.jsonl line it will be recorded with, on the port's thread:
  // the site's store spools it there, so that a stop at any moment after the placement leaves
  // it to deliver. Set before the ports' threads start.
  using ArrivalObserver = std::function<void(const StationEvent&, std::string_view line)>;
  void observeArrivals(ArrivalObserver observer) { arrivalObserver_ = std::move(observer); }
  bool observesArrivals() const { return static_cast<bool>(arrivalObserver_); }

 private:
  ArrivalObserver arrivalObserver_;
  StationModel& model_;
  SyncedLineLog& journal_;
  std::atomic<bool> stopping_{false};
};

// Whether scripts find `kind` in station.jsonl.
bool journalled(StationEventKind kind);

}  // namespace paxlnk
