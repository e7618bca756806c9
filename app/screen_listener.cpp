/*
 * Turns a transfer's events into what the user sees. Each event goes to the panel, bar or figures
 * it concerns, and beforeWait() then presents the console. transferBegins() has to come first,
 * because it sets the direction that picks the bar's row; recordDone() belongs between
 * dataStageBegins(), which starts the bar and the figures, and dataStageEnds(), which stops the
 * figures.
 */
#include "app/screen_listener.h"

#include "ui/screen_layout.h"

namespace paxlnk {

// figures_ reports back to this object through showTimeLeft() and showTimeTaken(), which draw on
// screen_; screen_ is declared before it and so is built first.
ScreenListener::ScreenListener(Console& console, SerialServices& serial, ErrorLog& errors,
                               StatusListener* listener)
    : console_(console),
      screen_(console),
      progress_(console),
      figures_(serial, *this),
      errors_(errors),
      listener_(listener) {}

void ScreenListener::transferBegins(TransferDirection direction, int port,
                                    std::optional<long> speed) {
  direction_ = direction;
  screen_.draw(direction == TransferDirection::Receive ? Direction::Receive : Direction::Transmit,
               port, speed);
}

void ScreenListener::fileKnown(std::string_view name, double recordLength, long records) {
  screen_.showFile(name, recordLength);
  screen_.RTG(static_cast<double>(records));
}

void ScreenListener::status(std::string_view text) {
  screen_.STAT(text);
  if (listener_ != nullptr) listener_->status(text);
}

void ScreenListener::dataStageBegins(long recordsToGo) {
  // Each direction's bar has a row of its own.
  progress_.INIT_PROGR(direction_ == TransferDirection::Receive ? layout::kReceiveProgressRow
                                                                : layout::kTransmitProgressRow,
                       static_cast<double>(recordsToGo));
  figures_.start(recordsToGo);
}

void ScreenListener::recordDone(long recordsToGo) {
  progress_.PROGRESS();
  screen_.RTG(static_cast<double>(recordsToGo));
  figures_.recordDone(recordsToGo);
}

// The status line says why.
void ScreenListener::retry(std::string_view why) {
  status(why);
  figures_.retry();
}

void ScreenListener::dataStageEnds(StageEnd how) {
  // A stage a stop cut leaves its bar as it stood when the run ended.
  if (how == StageEnd::RanItsCourse) progress_.KILL_PROGR();
  figures_.stop();
}

void ScreenListener::beforeWait() {
  // Refreshed before present(), so that new figures appear with this wait.
  figures_.refreshIfDue();
  console_.present();
}

}  // namespace paxlnk
