/*
 * Keeps a transfer's dashboard row current: following a row publishes it at once, and later waits
 * republish it only after kViewRefresh has passed, while the figures refresh at waits even when no
 * row is followed.
 */
#include "station/port_sink.h"

#include <algorithm>

#include "station/station_timing.h"

namespace paxlnk {

int percentOf(long done, long announced) {
  if (announced <= 0) return 0;
  // Cut, not rounded: 57 of 120 gives 47.
  const long percent =
      static_cast<long>(100.0 * static_cast<double>(done) / static_cast<double>(announced));
  return static_cast<int>(std::clamp(percent, 0L, 100L));
}

void PortSink::follow(std::function<PortState()> row) {
  follow_ = std::move(row);
  publish();
}

void PortSink::publish() {
  if (!follow_) return;
  publishedAt_ = serial_.nanosecondsNow();
  model_.show(row_, follow_());
}

void PortSink::beforeWait() {
  figures_.refreshIfDue();
  if (!follow_) return;
  const std::int64_t refresh =
      std::chrono::duration_cast<std::chrono::nanoseconds>(kViewRefresh).count();
  if (serial_.nanosecondsNow() - publishedAt_ >= refresh) publish();
}

}  // namespace paxlnk
