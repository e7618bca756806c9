#pragma once

#include "protocol/error_log.h"
#include "protocol/line_trace.h"
#include "protocol/transfer_events.h"
#include "protocol/transfer_figures.h"
#include "serial/serial_services.h"
#include "ui/console.h"
#include "ui/progress_bar.h"
#include "ui/transfer_screen.h"

namespace paxlnk {

// The transfer as the program shows it, derived from its events: the status panel, the
// progress panel on the direction's row and the figures in the screen model (drawn when the
// console is presented, before each wait), each status text also told to `listener` (the line
// trace; nullptr: none), and the errors in `errors`. The figures count time on `serial`'s
// ticks (a countdown of their own).
class ScreenListener final : public TransferEvents, private FiguresView {
 public:
  ScreenListener(Console& console, SerialServices& serial, ErrorLog& errors,
                 StatusListener* listener = nullptr);

  void transferBegins(TransferDirection direction, int port, std::optional<long> speed) override;
  void fileKnown(std::string_view name, double recordLength, long records) override;
  void status(std::string_view text) override;
  void dataStageBegins(long recordsToGo) override;
  void recordDone(long recordsToGo) override;
  void retry(std::string_view why) override;
  void dataStageEnds(StageEnd how) override;
  void beforeWait() override;
  void error(std::string line) override { errors_.push_back(std::move(line)); }

  const ProgressBar& progress() const { return progress_; }

 private:
  void showTimeLeft(std::optional<long> seconds, long retries) override {
    screen_.showTimeLeft(seconds, retries);
  }
  void showTimeTaken(long seconds, long retries) override {
    screen_.showTimeTaken(seconds, retries);
  }

  Console& console_;
  TransferScreen screen_;
  ProgressBar progress_;
  TransferFigures figures_;
  ErrorLog& errors_;
  StatusListener* listener_;
  TransferDirection direction_ = TransferDirection::Receive;
};

}  // namespace paxlnk
