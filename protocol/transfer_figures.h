#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "serial/serial_services.h"

namespace paxlnk {

// Where the figures are shown: a transfer screen's figures line.
class FiguresView {
 public:
  virtual ~FiguresView() = default;
  // While the stage runs: the estimate (none yet) and the retries so far.
  virtual void showTimeLeft(std::optional<long> seconds, long retries) = 0;
  // Once it is over: the time it took and its retries.
  virtual void showTimeTaken(long seconds, long retries) = 0;
};

// The live figures of a data stage, beside the records to go: the estimated time left and
// the retries so far, redrawn at most once a second; when the stage ends, the time it took
// and its retries, which then stay on the screen.
//
// The estimate is the records still to go at the recent rate: the records that went through
// over the last ten drawings (about ten seconds), so a line that slows down or speeds up
// shows it within seconds. With no record in that span there is no estimate.
//
// The time is the tick timer services' own: a countdown on a slot of its own, started with
// the stage, serves as its stopwatch (virtual time on a simulated link). It is read only
// when the program is about to wait and show the screen, never per byte or per record.
class TransferFigures {
 public:
  TransferFigures(SerialServices& serial, FiguresView& view) : serial_(serial), view_(&view) {}
  // Figures kept for a view of their own (secondsLeftNow()), drawn on no screen.
  explicit TransferFigures(SerialServices& serial) : serial_(serial), view_(nullptr) {}
  ~TransferFigures();
  TransferFigures(const TransferFigures&) = delete;
  TransferFigures& operator=(const TransferFigures&) = delete;

  // The data stage begins with `recordsToGo` announced: no retries, no estimate yet.
  void start(long recordsToGo);
  // A record went through; `recordsToGo` are left.
  void recordDone(long recordsToGo);
  // A packet has to come or go again.
  void retry();
  // Before a wait: redraws the figures once a second has passed since they were drawn.
  void refreshIfDue();
  // The data stage ended: the time it took and its retries, kept on the screen.
  void stop();

  bool running() const { return running_; }
  // The estimate the figures show now (see above): for a view other than the panel, such as
  // a station's dashboard row. Empty while there is none, or outside the data stage.
  std::optional<long> secondsLeftNow() const;
  // The records a second over the same span as the estimate; empty while there is none.
  std::optional<double> recentRateNow() const;
  // The retries of the stage so far, and the seconds since it began (0 outside it).
  long retries() const { return retries_; }
  double secondsSoFar() const;
  // The records still to go at the stage's average rate so far (every record since it began,
  // over all the time since): steadier than the recent rate, for a view looked at now and
  // then, such as a dashboard's row. Empty before the first record, or outside the stage.
  std::optional<long> averageSecondsLeftNow() const;

 private:
  struct Sample {
    long tick = 0;
    long recordsDone = 0;
  };
  static constexpr std::size_t kRateSamples = 10;

  long elapsedTicks() const;
  std::optional<long> secondsLeft(long tick) const;
  void draw(long tick);

  SerialServices& serial_;
  FiguresView* view_;  // none: nothing is drawn
  bool running_ = false;
  long recordsToGo_ = 0;
  long recordsDone_ = 0;
  long retries_ = 0;
  long drawnAt_ = 0;
  std::array<Sample, kRateSamples> samples_{};  // one per drawing, the oldest at next_
  std::size_t next_ = 0;
};

}  // namespace paxlnk
