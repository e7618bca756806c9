#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace paxlnk {

enum class TransferDirection { Receive, Transmit };

// How a data stage ended: it ran its course (all its records, or a failure it met), or a stop
// signal cut it, unwinding the run.
enum class StageEnd { RanItsCourse, Cut };

// What happens in a transfer, as it happens, the same for both directions. The transfer tells
// it; each listener derives what it shows: the program's transfer screen (app/screen_listener.h),
// a station's dashboard row and trace (station/port_sink.h), paxterm's figures. Nothing here is
// shaped by a screen: where a listener draws a thing, and how, is its own.
class TransferEvents {
 public:
  virtual ~TransferEvents() = default;

  // A transfer that way begins on `port`, at `speed` bit/s; empty when the port is not open,
  // and then the transfer goes no further.
  virtual void transferBegins(TransferDirection direction, int port, std::optional<long> speed) = 0;
  // The file it moves: its name, its record length and its records, as typed or as the
  // terminal's sizing packet gave them.
  virtual void fileKnown(std::string_view name, double recordLength, long records) = 0;
  // The transfer's state in the words its operator reads: "Packet Sizing", "Bad CRC",
  // "Success".
  virtual void status(std::string_view text) = 0;

  // The data stage begins with `recordsToGo`.
  virtual void dataStageBegins(long recordsToGo) = 0;
  // A record went through: acknowledged by the terminal, or stored and acknowledged;
  // `recordsToGo` are left.
  virtual void recordDone(long recordsToGo) = 0;
  // A packet has to come or go again, and why ("Bad CRC", " Retry # 02").
  virtual void retry(std::string_view why) = 0;
  // The data stage is over, and how.
  virtual void dataStageEnds(StageEnd how) = 0;

  // Before every wait: what changed is shown.
  virtual void beforeWait() = 0;

  // One line of the run's errors, reported at the end (the bytes as they came: whoever writes
  // it out shows it safely).
  virtual void error(std::string line) = 0;
};

// A data stage for its life: begun with it, and told over on every way out of it (its
// outcome, Esc, a stop signal unwinding the run).
class DataStage {
 public:
  DataStage(TransferEvents& events, long recordsToGo)
      : events_(events), unwinding_(std::uncaught_exceptions()) {
    events_.dataStageBegins(recordsToGo);
  }
  ~DataStage() {
    events_.dataStageEnds(std::uncaught_exceptions() > unwinding_ ? StageEnd::Cut
                                                                  : StageEnd::RanItsCourse);
  }
  DataStage(const DataStage&) = delete;
  DataStage& operator=(const DataStage&) = delete;

 private:
  TransferEvents& events_;
  const int unwinding_;
};

}  // namespace paxlnk
