#pragma once

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "station/station_event.h"
#include "station/utc_time.h"

namespace paxlnk {

// A transfer that ended, or a file or failure of the station, as its status page lists it.
// The texts are bytes as the event had them: each view shows them safely.
struct TalliedEvent {
  WallTime time;
  std::string port;
  std::string name;  // as announced, or the outbox file's name; may be empty
  std::string path;  // where the file (or its records) are; may be empty
  long records = 0;
  long recordLength = 0;
  std::string cause;  // a failure's words
  std::string kind;   // a failure's kind, failureKind()'s word
};

// Upper bounds of the transfer-seconds histogram's buckets (and +Inf after them).
inline constexpr std::array<double, 10> kTransferSecondsBounds = {1,   5,   15,  30,   60,
                                                                  120, 300, 600, 1800, 3600};

// A histogram of a transfer's seconds: the count at or below each bound, the sum, the count.
struct SecondsHistogram {
  std::array<long, kTransferSecondsBounds.size()> atOrBelow{};
  double sum = 0;
  long count = 0;
  void observe(double seconds);
};

// Counts that only grow while the station runs, for its metrics.
struct StationCounts {
  long arrivals = 0;
  long filesSent = 0;
  long recordsReceived = 0;
  long recordsSent = 0;
  long bytesReceived = 0;  // records times their length, as they went on the line
  long bytesSent = 0;
  long hookFailures = 0;
  long linesLost = 0;                    // a port's device went away
  std::map<std::string, long> failures;  // by failureKind()'s word
  SecondsHistogram received;             // transfers received whole
  SecondsHistogram sent;                 // ... and sent whole
};

// What the tally holds at one moment.
struct TallyView {
  WallTime started;
  std::vector<TalliedEvent> arrivalsToday;  // oldest first, the newest kMostListed
  std::vector<TalliedEvent> failuresToday;
  StationCounts counts;
};

// What the station has done since it started, told by its events: today's arrivals and
// failures (today in the site's local time), and counts that only grow. Fed from any thread
// (StationRecorder); read by the status page's publisher. One mutex, held to copy.
class StationTally {
 public:
  // The most arrivals (and failures) of a day it keeps: older ones of the day are in
  // station.jsonl.
  static constexpr std::size_t kMostListed = 1000;

  explicit StationTally(WallTime started) : started_(started) {}

  void count(const StationEvent& event);
  // Today's lists are those of the local day of `now`.
  TallyView view(WallTime now) const;

 private:
  static void keep(std::vector<TalliedEvent>& list, TalliedEvent event);

  const WallTime started_;
  mutable std::mutex mutex_;
  std::vector<TalliedEvent> arrivals_;  // guarded by mutex_; of the local day of day_
  std::vector<TalliedEvent> failures_;
  int day_ = -1;
  StationCounts counts_;
  std::map<std::string, WallTime> begun_;  // a port's transfer under way, since
};

// The local day of `time` as year * 10000 + month * 100 + day.
int localDayNumber(WallTime time);

}  // namespace paxlnk
