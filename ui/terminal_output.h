#pragma once

#include <string>

#include "ui/console.h"

namespace paxlnk {

// Where the screen model goes for the user to see: drawn on a terminal as the run goes, or
// kept until the end and printed as text. finish() is called once, at the end of the run.
class TerminalOutput : public ScreenPresenter {
 public:
  virtual void finish(const Console& console) = 0;
  // Why the output could not be written (the OS reason); empty while everything went out.
  virtual const std::string& failure() const = 0;
};

}  // namespace paxlnk
