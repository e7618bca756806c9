#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "serial/serial_services.h"
#include "station/station_model.h"
#include "ui/console.h"

namespace paxlnk {

// A port's transfer as its dashboard row shows it, in place of the panel on a screen. The
// worker's stages draw the panel on a console of their own that nobody sees; this is that
// console's presenter, which the stages call before each of their waits. While the worker
// follows a transfer, each call that comes kViewRefresh or more after the last publication
// puts the transfer's row (the name, how far, the time left) into the model: a few short
// locks a second, whatever the line does, and never a wait on the screen.
class PortViewFeed final : public ScreenPresenter {
 public:
  PortViewFeed(StationModel& model, std::size_t port, SerialServices& serial)
      : model_(model), port_(port), serial_(serial) {}

  // From now on the row shows what `row` gives (called on the worker's thread, at the
  // stages' waits); published at once.
  void follow(std::function<PortState()> row);
  // Nothing is published any more: the worker shows its states itself.
  void stopFollowing() { row_ = nullptr; }
  // Publishes what the row gives now, if it follows one.
  void publish();

  void present(const Console& console) override;

 private:
  StationModel& model_;
  const std::size_t port_;
  SerialServices& serial_;
  std::function<PortState()> row_;
  std::int64_t publishedAt_ = 0;
};

// The percentage of `announced` that `done` is, 0 to 100 (0 when nothing was announced).
int percentOf(long done, long announced);

}  // namespace paxlnk
