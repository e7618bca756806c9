#pragma once

#include "ui/console.h"

namespace paxlnk {

// The progress panel below the transfer screen during the data stage: a 0-100 scale and a
// bar of shade characters. One per run.
class ProgressBar {
 public:
  explicit ProgressBar(Console& console) : console_(console) {}

  // Saves rows row-2..row+1 across the progress panel's columns (screen_layout.h), draws the
  // panel with the bar on `row`, and arms the bar.
  void INIT_PROGR(int row, double total);
  // Advances by one record; does nothing while the bar is not armed.
  void PROGRESS();
  // Puts the saved cells back and disarms the bar.
  void KILL_PROGR();

  bool active() const { return active_; }

 private:
  Console& console_;
  double total_ = 0;
  long step_ = 0;
  int row_ = 0;
  long counter_ = -1;
  SavedRect saved_;
  bool active_ = false;
};

}  // namespace paxlnk
