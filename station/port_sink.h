#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "protocol/error_log.h"
#include "protocol/line_trace.h"
#include "protocol/transfer_events.h"
#include "protocol/transfer_figures.h"
#include "serial/serial_services.h"
#include "station/station_model.h"

namespace paxlnk {

// The percentage of `announced` that `done` is, 0 to 100 (0 when nothing was announced).
int percentOf(long done, long announced);

// What a station port's transfer shows, in place of the panel on a screen: its row of the
// dashboard, and the errors its cause is told from. Nothing is drawn: each status text goes
// to the port's trace (`listener`), the figures are kept for the row's time left, and an
// error line is kept until the worker clears it for the next transfer.
//
// While the worker follows a transfer, each wait of the stages that comes kViewRefresh or
// more after the last publication puts the transfer's row (the name, how far, the time left)
// into the model: a few short locks a second, whatever the line does, and never a wait on
// the screen.
class PortSink final : public TransferEvents {
 public:
  // `row`: the port's row in the model. The figures count time on `serial`'s ticks.
  PortSink(StationModel& model, std::size_t row, SerialServices& serial, StatusListener& listener)
      : model_(model), row_(row), serial_(serial), listener_(listener), figures_(serial) {}

  // From now on the row shows what `row` gives (called on the worker's thread, at the
  // stages' waits); published at once.
  void follow(std::function<PortState()> row);
  // Nothing is published any more: the worker shows its states itself.
  void stopFollowing() { follow_ = nullptr; }
  // Publishes what the row gives now, if it follows one.
  void publish();

  // How far the transfer is, from its events: the records done of those its data stage began
  // with, 0 to 100 (0 before the data stage).
  int percentDone() const { return percentOf(recordsDone_, stageRecords_); }
  // The data stage's estimate of the time left, as the figures have it now; empty while
  // there is none, or outside the data stage.
  // At the transfer's average rate so far: a dashboard's estimate does not jump with a few
  // slow packets.
  std::optional<long> secondsLeftNow() const { return figures_.averageSecondsLeftNow(); }
  // The row's progress, from the same events as percentDone(): the records done of those
  // the data stage began with, of `length` bytes, with the figures' retries and recent rate.
  port_state::Progress progressNow(long length) const {
    return {recordsDone_,       stageRecords_,           length,
            figures_.retries(), figures_.secondsSoFar(), figures_.recentRateNow()};
  }
  // The error lines of the transfer, oldest first.
  const ErrorLog& errors() const { return errors_; }
  void clearErrors() { errors_.clear(); }

  void transferBegins(TransferDirection, int, std::optional<long>) override {}
  void fileKnown(std::string_view, double, long) override {}
  void status(std::string_view text) override { listener_.status(text); }
  void dataStageBegins(long recordsToGo) override {
    stageRecords_ = recordsToGo;
    recordsDone_ = 0;
    figures_.start(recordsToGo);
  }
  void recordDone(long recordsToGo) override {
    ++recordsDone_;
    figures_.recordDone(recordsToGo);
  }
  void retry(std::string_view why) override {
    listener_.status(why);
    figures_.retry();
  }
  void dataStageEnds(StageEnd) override { figures_.stop(); }
  void beforeWait() override;
  void error(std::string line) override { errors_.push_back(std::move(line)); }

 private:
  StationModel& model_;
  const std::size_t row_;
  SerialServices& serial_;
  StatusListener& listener_;
  TransferFigures figures_;
  ErrorLog errors_;
  long stageRecords_ = 0;
  long recordsDone_ = 0;
  std::function<PortState()> follow_;
  std::int64_t publishedAt_ = 0;
};

}  // namespace paxlnk
