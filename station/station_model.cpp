/*
 * Two paths run through the model under one mutex. States go in through show(), which escapes
 * their texts once, and come out as copies in view(); events queue up in post() until takeEvents()
 * empties the queue, with awaitEvents() to sleep on in between. Day counts carry their date, so
 * nothing has to reset them at midnight.
 */
#include "station/station_model.h"

#include <time.h>

#include "base/hex_text.h"
#include "station/station_timing.h"

namespace paxlnk {
namespace {

// One number per date, compared only for equality: 25 December 2026 gives 20261225.
int dayNumber(const LocalTime& time) {
  return time.year * 10000 + time.month * 100 + time.day;
}

// The texts of a state as the view carries them: every byte outside printable ASCII escaped.
struct Escaped {
  PortState operator()(port_state::Receiving state) const {
    state.name = shownSafely(state.name);
    return state;
  }
  PortState operator()(port_state::Sending state) const {
    state.name = shownSafely(state.name);
    return state;
  }
  PortState operator()(port_state::Done state) const {
    state.name = shownSafely(state.name);
    return state;
  }
  PortState operator()(port_state::Failed state) const {
    state.cause = shownSafely(state.cause);
    return state;
  }
  PortState operator()(port_state::Waiting state) const { return state; }
  PortState operator()(port_state::Gone state) const { return state; }
};

}  // namespace

LocalTime localTimeOf(WallTime time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm parts{};
  ::localtime_r(&seconds, &parts);
  // A tm counts years from 1900 and months from 0: 126 and 11 become 2026 and 12.
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
          parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

// rows_ and tally_ are built from the members, as the parameters are moved from by then; this
// needs names_ and clock_ declared before them.
StationModel::StationModel(std::vector<StationPortName> ports, std::function<WallTime()> clock)
    : names_(std::move(ports)), clock_(std::move(clock)), rows_(names_.size()), tally_(clock_()) {}

void StationModel::setServed(std::size_t port, bool served) {
  std::lock_guard<std::mutex> lock(mutex_);
  rows_[port].served = served;
}

std::vector<bool> StationModel::served() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<bool> served;
  for (const Row& row : rows_) served.push_back(row.served);
  return served;
}

void StationModel::show(std::size_t port, PortState state) {
  PortState escaped = std::visit(Escaped{}, std::move(state));
  const WallTime now = clock_();
  const bool idle = std::holds_alternative<port_state::Waiting>(escaped) ||
                    std::holds_alternative<port_state::Gone>(escaped);
  std::lock_guard<std::mutex> lock(mutex_);
  Row& row = rows_[port];
  // An idle state that comes soon after a transfer would wipe the done row. It is parked instead,
  // a later one replacing it; doneAt stays, so the wait does not start over.
  if (idle && std::holds_alternative<port_state::Done>(row.state) &&
      now - row.doneAt < kDoneShownFor) {
    row.pending = std::move(escaped);
    return;
  }
  // Whatever was parked is out of date now; left in place, view() could bring it back over the new
  // state.
  row.pending.reset();
  if (std::holds_alternative<port_state::Done>(escaped)) row.doneAt = now;
  row.state = std::move(escaped);
}

void StationModel::count(DayCount& counted, WallTime when) {
  const int day = dayNumber(localTimeOf(when));
  // Another date starts from zero before adding: 7 files on 20261224, then one on 20261225, gives
  // 1.
  if (counted.day != day) counted = DayCount{day, 0};
  ++counted.count;
}

long StationModel::countOn(const DayCount& counted, int day) {
  return counted.day == day ? counted.count : 0;
}

void StationModel::countFile(std::size_t port, WallTime when) {
  std::lock_guard<std::mutex> lock(mutex_);
  count(rows_[port].files, when);
}

void StationModel::countFailure(std::size_t port, WallTime when) {
  std::lock_guard<std::mutex> lock(mutex_);
  count(rows_[port].failures, when);
}

void StationModel::post(StationEvent event) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
  }
  // Notified after the unlock, so that the woken thread does not run into a mutex still held here.
  posted_.notify_one();
}

std::vector<StationEvent> StationModel::takeEvents() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<StationEvent> taken;
  taken.swap(events_);
  return taken;
}

void StationModel::awaitEvents(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is tested before sleeping, so an event posted earlier is not missed; the mutex
  // is free during the sleep.
  posted_.wait_for(lock, limit, [this] { return !events_.empty(); });
}

void StationModel::showSite(SiteView site) {
  std::lock_guard<std::mutex> lock(mutex_);
  site_ = std::move(site);
}

StationView StationModel::view(WallTime now) const {
  StationView view;
  view.clock = localTimeOf(now);
  const int today = dayNumber(view.clock);
  view.ports.reserve(names_.size());
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t i = 0; i < names_.size(); ++i) {
    PortView row;
    row.port = shownSafely(names_[i].port);
    row.device = shownSafely(names_[i].device);
    const Row& shown = rows_[i];
    // The parked state is only picked for display: the row itself stays done until the next show()
    // replaces it.
    row.state = shown.pending && now - shown.doneAt >= kDoneShownFor ? *shown.pending : shown.state;
    row.filesToday = countOn(rows_[i].files, today);
    row.failuresToday = countOn(rows_[i].failures, today);
    view.ports.push_back(std::move(row));
  }
  view.site = site_;
  return view;
}

}  // namespace paxlnk
