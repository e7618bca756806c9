#pragma once

#include "protocol/error_log.h"
#include "protocol/transfer_figures.h"
#include "protocol/transfer_sink.h"
#include "serial/serial_services.h"
#include "ui/console.h"
#include "ui/progress_bar.h"
#include "ui/transfer_screen.h"

namespace paxlnk {

// The transfer as the program shows it: the status panel, the progress panel and the figures
// in the screen model (drawn when the console is presented, before each wait), each status
// text also told to `listener` (the line trace; nullptr: none), and the errors in `errors`.
// The figures count time on `serial`'s ticks (a countdown of their own).
class ScreenSink final : public TransferSink {
 public:
  ScreenSink(Console& console, SerialServices& serial, ErrorLog& errors,
             StatusListener* listener = nullptr);

  bool draw(Direction direction, int port, std::optional<long> speed) override {
    return screen_.draw(direction, port, speed);
  }
  void showFile(std::string_view fileName, double recordLength) override {
    screen_.showFile(fileName, recordLength);
  }
  void STAT(std::string_view text) override { screen_.STAT(text); }
  void RTG(double count) override { screen_.RTG(count); }

  void INIT_PROGR(int row, double total) override { progress_.INIT_PROGR(row, total); }
  void PROGRESS() override { progress_.PROGRESS(); }
  void KILL_PROGR() override { progress_.KILL_PROGR(); }

  void dataStageBegins(long recordsToGo) override { figures_.start(recordsToGo); }
  void recordDone(long recordsToGo) override { figures_.recordDone(recordsToGo); }
  void retry() override { figures_.retry(); }
  void dataStageEnds() override { figures_.stop(); }

  void beforeWait() override {
    figures_.refreshIfDue();
    console_.present();
  }

  void error(std::string line) override { errors_.push_back(std::move(line)); }

  const ProgressBar& progress() const { return progress_; }

 private:
  Console& console_;
  TransferScreen screen_;
  ProgressBar progress_;
  TransferFigures figures_;
  ErrorLog& errors_;
};

}  // namespace paxlnk
