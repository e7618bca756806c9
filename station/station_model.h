#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "station/station_event.h"
#include "station/station_tally.h"
#include "station/utc_time.h"
#include "ui/station_view.h"

namespace paxlnk {

// A port as the station names it.
struct StationPortName {
  std::string port;    // "COM3"
  std::string device;  // the path (or address) its variable, or the default, gives
};

// The station as its dashboard and its log lines see it: each port's row, the files and
// failures of today, and the events not yet written. The ports' workers change it; the
// station's main thread reads it (a view for each refresh of the dashboard, the events for
// the log lines). One mutex guards it all, held only to copy a few fields in or out: a worker
// never waits on the screen or on stdout, however slow those are.
class StationModel {
 public:
  // `clock`: the time a row's state is shown at (the wall clock; a test's own).
  explicit StationModel(
      std::vector<StationPortName> ports,
      std::function<WallTime()> clock = [] { return std::chrono::system_clock::now(); });

  std::size_t portCount() const { return names_.size(); }
  const StationPortName& name(std::size_t port) const { return names_[port]; }

  // The row of `port` shows `state` from now on. Texts from a terminal are escaped first, so
  // the view carries nothing raw. A row that shows a transfer done goes on showing it for
  // kDoneShownFor before it shows the port waiting or gone; anything else (a transfer, a
  // failure) is shown at once.
  void show(std::size_t port, PortState state);
  // A file received or sent at `when`, or a failure: counted for that local day.
  void countFile(std::size_t port, WallTime when);
  void countFailure(std::size_t port, WallTime when);

  // The site's store as the dashboard shows it from now on.
  void showSite(SiteView site);

  // An event for the log lines, in the order posted.
  void post(StationEvent event);
  // The events posted since the last take, oldest first.
  std::vector<StationEvent> takeEvents();
  // Blocks until an event is posted or `limit` has passed (a spurious early return is
  // possible); returns at once when events wait.
  void awaitEvents(std::chrono::milliseconds limit);

  // What the dashboard draws at `now`: each row as it stands, with the counts of that day.
  StationView view(WallTime now) const;

  // The files, failures and counts since the start, for the status page and the metrics.
  StationTally& tally() { return tally_; }
  const StationTally& tally() const { return tally_; }
  // Whether the port's worker serves it: false from a failure of its work until the worker
  // starts again after its pause.
  void setServed(std::size_t port, bool served);
  // Whether each port's worker still serves it.
  std::vector<bool> served() const;

 private:
  struct DayCount {
    int day = -1;  // the local date as year * 10000 + month * 100 + day; -1: none yet
    long count = 0;
  };
  struct Row {
    PortState state = port_state::Waiting{};
    WallTime doneAt{};                 // when `state` became Done
    std::optional<PortState> pending;  // waiting or gone, shown once the done has had its time
    DayCount files;
    DayCount failures;
    bool served = true;
  };

  static void count(DayCount& counted, WallTime when);
  static long countOn(const DayCount& counted, int day);

  const std::vector<StationPortName> names_;
  const std::function<WallTime()> clock_;
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::vector<Row> rows_;             // guarded by mutex_
  std::vector<StationEvent> events_;  // guarded by mutex_
  StationTally tally_;                // guarded by its own
  std::optional<SiteView> site_;      // guarded by mutex_
};

// The local time of `time`, as the site's clocks show it.
LocalTime localTimeOf(WallTime time);

}  // namespace paxlnk
