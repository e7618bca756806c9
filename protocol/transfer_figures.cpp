/*
 * Times a data stage and estimates what is left of it, using a countdown timer as a stopwatch.
 * start() arms the timer, recordDone() and retry() only count, and refreshIfDue() reads the time
 * and redraws. Each drawing also stores a sample in a ring, from which the recent rate and the
 * estimate are worked out, until stop() gives the slot back.
 */
#include "protocol/transfer_figures.h"

#include <cmath>

#include "base/pc_ticks.h"
#include "protocol/countdown.h"

namespace paxlnk {
namespace {

// Long enough for any transfer: a year of ticks.
constexpr long kStopwatchTicks = secondsToTicks(3600L * 24 * 366);
// Tick numbers 20 apart are at least 19 whole ticks (1.04 s) apart: never more than one
// drawing a second, whatever part of its first tick the last one was drawn in.
constexpr long kRedrawTicks = 20;

}  // namespace

TransferFigures::~TransferFigures() {
  if (running_) serial_.SWDSYTIMER(kFiguresTimerSlot);
}

void TransferFigures::start(long recordsToGo) {
  // A slot that still holds a countdown refuses a new one, so a restart empties it first.
  if (running_) serial_.SWDSYTIMER(kFiguresTimerSlot);
  running_ = serial_.SWCRTTIMER(kFiguresTimerSlot, kStopwatchTicks) == SWCSUCCESSFUL;
  recordsToGo_ = recordsToGo;
  recordsDone_ = 0;
  retries_ = 0;
  // Zeroed samples stand for the start of the stage: until the ring has filled, the rate covers
  // the whole stage so far.
  samples_.fill(Sample{});
  next_ = 0;
  if (running_) draw(0);
}

void TransferFigures::recordDone(long recordsToGo) {
  recordsToGo_ = recordsToGo;
  ++recordsDone_;
}

void TransferFigures::retry() {
  // Ignored once stopped, so retries() keeps the finished stage's total.
  if (running_) ++retries_;
}

void TransferFigures::refreshIfDue() {
  if (!running_) return;
  const long tick = elapsedTicks();
  if (tick - drawnAt_ >= kRedrawTicks) draw(tick);
}

void TransferFigures::stop() {
  if (!running_) return;
  // The time must be read before the slot is emptied.
  if (view_ != nullptr) view_->showTimeTaken(wholeSecondsIn(elapsedTicks()), retries_);
  serial_.SWDSYTIMER(kFiguresTimerSlot);
  running_ = false;
}

long TransferFigures::elapsedTicks() const {
  return kStopwatchTicks - serial_.SWGTIMER(kFiguresTimerSlot);
}

std::optional<long> TransferFigures::secondsLeftNow() const {
  if (!running_) return std::nullopt;
  return secondsLeft(elapsedTicks());
}

std::optional<double> TransferFigures::recentRateNow() const {
  if (!running_) return std::nullopt;
  const Sample& oldest = samples_[next_];
  const long records = recordsDone_ - oldest.recordsDone;
  const double seconds = ticksToSeconds(static_cast<double>(elapsedTicks() - oldest.tick));
  if (records <= 0 || seconds <= 0) return std::nullopt;
  return static_cast<double>(records) / seconds;
}

double TransferFigures::secondsSoFar() const {
  return running_ ? ticksToSeconds(static_cast<double>(elapsedTicks())) : 0.0;
}

std::optional<long> TransferFigures::averageSecondsLeftNow() const {
  if (!running_) return std::nullopt;
  // Nothing to go gives 0 even before a record has gone through, not an empty estimate.
  if (recordsToGo_ <= 0) return 0;
  const long ticks = elapsedTicks();
  if (recordsDone_ <= 0 || ticks <= 0) return std::nullopt;
  const double ticksLeft = static_cast<double>(recordsToGo_) * static_cast<double>(ticks) /
                           static_cast<double>(recordsDone_);
  return std::lround(ticksToSeconds(ticksLeft));
}

std::optional<long> TransferFigures::secondsLeft(long tick) const {
  if (recordsToGo_ <= 0) return 0;
  const Sample& oldest = samples_[next_];
  const long records = recordsDone_ - oldest.recordsDone;
  const long ticks = tick - oldest.tick;
  if (records <= 0 || ticks <= 0) return std::nullopt;
  // With 50 records to go and 10 through in 200 ticks, 1000 ticks are left, about 55 seconds.
  const double ticksLeft =
      static_cast<double>(recordsToGo_) * static_cast<double>(ticks) / static_cast<double>(records);
  return std::lround(ticksToSeconds(ticksLeft));
}

void TransferFigures::draw(long tick) {
  // The estimate comes before the new sample overwrites the oldest one, which it measures from.
  if (view_ != nullptr) view_->showTimeLeft(secondsLeft(tick), retries_);
  samples_[next_] = Sample{tick, recordsDone_};
  next_ = (next_ + 1) % kRateSamples;
  drawnAt_ = tick;
}

}  // namespace paxlnk
