/*
 * Turns station events into running counts, lists for the current local day and histograms of
 * transfer seconds. A transfer's start is remembered by port word, and the event that ends it
 * takes that start away again, giving the duration if it went through. The lists belong to one day
 * number: the first event of another day empties them, while the counts go on. Readers get a copy
 * made under the same mutex.
 */
#include "station/station_tally.h"

#include "station/station_model.h"

namespace paxlnk {

// 25 December 2026 gives 20261225.
int localDayNumber(WallTime time) {
  const LocalTime local = localTimeOf(time);
  return local.year * 10000 + local.month * 100 + local.day;
}

void SecondsHistogram::observe(double seconds) {
  // The buckets are cumulative: 20 seconds raises the seven from 30 up, and 4000 seconds raises
  // none, only the sum and the count.
  for (std::size_t i = 0; i < kTransferSecondsBounds.size(); ++i) {
    if (seconds <= kTransferSecondsBounds[i]) ++atOrBelow[i];
  }
  sum += seconds;
  ++count;
}

void StationTally::keep(std::vector<TalliedEvent>& list, TalliedEvent event) {
  if (list.size() >= kMostListed) list.erase(list.begin());
  list.push_back(std::move(event));
}

void StationTally::count(const StationEvent& event) {
  TalliedEvent tallied;
  tallied.time = event.time;
  tallied.port = event.port;
  tallied.name = event.name.value_or("");
  tallied.path = event.path.value_or("");
  tallied.records = event.records.value_or(0);
  tallied.recordLength = event.recordLength.value_or(0);
  tallied.cause = event.cause.value_or("");
  tallied.kind = event.failure.empty() ? "station" : event.failure;
  // Worked out here because the cases below may move `tallied` away.
  const long bytes = tallied.records * tallied.recordLength;
  const int day = localDayNumber(event.time);

  std::lock_guard<std::mutex> lock(mutex_);
  if (day != day_) {
    arrivals_.clear();
    failures_.clear();
    day_ = day;
  }
  const auto ended = [&](SecondsHistogram* whole) {
    const auto begun = begun_.find(event.port);
    // An end with no remembered start is still counted by its case, but adds nothing to the
    // histogram.
    if (begun == begun_.end()) return;
    if (whole != nullptr) {
      whole->observe(std::chrono::duration<double>(event.time - begun->second).count());
    }
    begun_.erase(begun);
  };
  switch (event.kind) {
    case StationEventKind::Receiving:
    case StationEventKind::Sending:
      begun_[event.port] = event.time;
      break;
    case StationEventKind::Received:
      ++counts_.arrivals;
      counts_.recordsReceived += tallied.records;
      counts_.bytesReceived += bytes;
      ended(&counts_.received);
      keep(arrivals_, std::move(tallied));
      break;
    case StationEventKind::Sent:
      ++counts_.filesSent;
      counts_.recordsSent += tallied.records;
      counts_.bytesSent += bytes;
      ended(&counts_.sent);
      break;
    case StationEventKind::Failed:
      // The kind is read before keep() takes `tallied`.
      ++counts_.failures[tallied.kind];
      ended(nullptr);
      keep(failures_, std::move(tallied));
      break;
    case StationEventKind::HookFailed:
      ++counts_.hookFailures;
      break;
    case StationEventKind::Gone:
      ++counts_.linesLost;
      break;
    default:
      break;
  }
}

TallyView StationTally::view(WallTime now) const {
  const int today = localDayNumber(now);
  std::lock_guard<std::mutex> lock(mutex_);
  TallyView view{started_, {}, {}, counts_};
  // With no event since midnight the lists still hold an earlier day, so they are left out.
  if (day_ == today) {
    view.arrivalsToday = arrivals_;
    view.failuresToday = failures_;
  }
  return view;
}

}  // namespace paxlnk
