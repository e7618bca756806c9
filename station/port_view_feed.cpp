/*
 * Copies a followed transfer's row into the station model, at once when following begins and then
 * from the stages' waits, with publishedAt_ spacing those later copies by kViewRefresh.
 */
#include "station/port_view_feed.h"

#include <algorithm>

#include "station/station_timing.h"

namespace paxlnk {

int percentOf(long done, long announced) {
  if (announced <= 0) return 0;
  const long percent =
      static_cast<long>(100.0 * static_cast<double>(done) / static_cast<double>(announced));
  // More records than announced still show as full: 130 of 120 computes 108 and gives 100.
  return static_cast<int>(std::clamp(percent, 0L, 100L));
}

void PortViewFeed::follow(std::function<PortState()> row) {
  row_ = std::move(row);
  publish();
}

void PortViewFeed::publish() {
  if (!row_) return;
  publishedAt_ = serial_.nanosecondsNow();
  model_.show(port_, row_());
}

void PortViewFeed::present(const Console& /*console*/) {
  if (!row_) return;
  const std::int64_t refresh =
      std::chrono::duration_cast<std::chrono::nanoseconds>(kViewRefresh).count();
  if (serial_.nanosecondsNow() - publishedAt_ >= refresh) publish();
}

}  // namespace paxlnk
