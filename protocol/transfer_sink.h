#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/transfer_screen.h"

namespace paxlnk {

// What a transfer shows as it runs, and to whom it reports: its status, the file and the
// records to go, the progress and the figures of the data stage, and the errors it reports
// at the end. The program's sink is the transfer screen (protocol/screen_sink.h); paxterm's
// shows nothing; a station's feeds its dashboard. The upper-case calls are the screen's
// operations the transfer's description names.
class TransferSink {
 public:
  virtual ~TransferSink() = default;

  // The panel for a transfer on `port` that way. False when `speed` is empty: the port is not
  // open, and the transfer does not begin.
  virtual bool draw(Direction direction, int port, std::optional<long> speed) = 0;
  // The file and its record length (as typed, or as the sizing packet gave it).
  virtual void showFile(std::string_view fileName, double recordLength) = 0;
  virtual void STAT(std::string_view text) = 0;
  virtual void RTG(double count) = 0;

  // The progress of the data stage, one step a record.
  virtual void INIT_PROGR(int row, double total) = 0;
  virtual void PROGRESS() = 0;
  virtual void KILL_PROGR() = 0;

  // The figures of the data stage: begun with `recordsToGo` announced, a record through with
  // `recordsToGo` left, a packet to come or go again, the stage over.
  virtual void dataStageBegins(long recordsToGo) = 0;
  virtual void recordDone(long recordsToGo) = 0;
  virtual void retry() = 0;
  virtual void dataStageEnds() = 0;

  // Before every wait: the figures brought up to date and what changed shown.
  virtual void beforeWait() = 0;

  // One line of the run's errors, reported at the end (the bytes as they came: whoever writes
  // it out shows it safely).
  virtual void error(std::string line) = 0;
};

// The figures for the life of a data stage: begun with it, and shown as final on every way
// out of it (its outcome, Esc, a stop signal unwinding the run).
class DataStage {
 public:
  DataStage(TransferSink& sink, long recordsToGo) : sink_(sink) {
    sink_.dataStageBegins(recordsToGo);
  }
  ~DataStage() { sink_.dataStageEnds(); }
  DataStage(const DataStage&) = delete;
  DataStage& operator=(const DataStage&) = delete;

 private:
  TransferSink& sink_;
};

}  // namespace paxlnk
