#pragma once

#include <string>

#include "ui/console.h"

namespace paxlnk {

// Where the screen model goes for the user to see: drawn on a terminal as the run goes, or
// kept until the end and printed as text. finish() is called once, at the end of the run.
class TerminalOutput : public ScreenPresenter {
 public:
  virtual void finish(const Console& console) = 0;
  // Job control. suspend(): nothing more is drawn until resume(); unless `quietly`, the
  // terminal is first given back in its normal state with the cursor shown at the start of
  // `promptRow`. `quietly` is for a program in the background, which must leave the shell's
  // screen alone. resume(): the next present() redraws the whole screen. Output that is not
  // drawn as the run goes ignores both.
  virtual void suspend(int /*promptRow*/, bool /*quietly*/) {}
  virtual void resume() {}
  // Why the output could not be written (the OS reason); empty while everything went out.
  virtual const std::string& failure() const = 0;
};

}  // namespace paxlnk
