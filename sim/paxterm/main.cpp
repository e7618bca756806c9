// paxterm: the data-collection terminal's side of PAXLNK's serial line.
#include <iostream>
#include <string>
#include <vector>

#include "base/stop_request.h"
#include "sim/paxterm/options.h"
#include "sim/paxterm/stop_signals.h"
#include "sim/paxterm/terminal_run.h"

int main(int argc, char** argv) {
  using namespace paxlnk;
  Options options;
  std::string error;
  if (!parseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::cerr << "paxterm: " << error << "\nTry 'paxterm --help'.\n";
    return kTerminalNotSetUp;
  }
  // parseOptions returns at the first --help or --version without checking the rest, so both must
  // be dealt with before anything else in `options` is used.
  if (options.help) {
    std::cout << helpText();
    return kTerminalCompleted;
  }
  if (options.version) {
    std::cout << "paxterm " << PAXLNK_VERSION << "\n";
    return kTerminalCompleted;
  }
  StopSignals signals;
  try {
    return runTerminal(options, signals.waitMask(), std::cout, std::cerr);
  } catch (const StopRequested& stop) {
    std::cerr << "paxterm: stopped by signal " << stop.signalNumber << "\n";
    // The shell's convention for a death by signal: SIGINT, number 2, gives 130, apart from the
    // statuses the run itself returns.
    return 128 + stop.signalNumber;
  }
}
