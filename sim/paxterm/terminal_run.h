#pragma once

#include <ostream>

#include "sim/paxterm/options.h"
#include "sim/paxterm/wait_events.h"

namespace paxlnk {

enum TerminalExit : int {
  kTerminalCompleted = 0,  // the terminal's side of the transfer completed
  kTerminalFailed = 1,     // it did not
  kTerminalNotSetUp = 2,   // a bad command line, or the file or the line could not be set up
};

// Runs the terminal the options describe, on its line, and prints the summary line on `out`
// (messages on `err`). Returns the exit status.
int runTerminal(const Options& options, WaitMask mask, std::ostream& out, std::ostream& err);

}  // namespace paxlnk
