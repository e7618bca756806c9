#pragma once

namespace paxlnk {

// What a script sees of a run.
enum ExitStatus : int {
  kExitSuccess = 0,         // the transfer completed, or the usage text was shown
  kExitPortNotOpen = 1,     // the serial port did not open
  kExitTransferFailed = 2,  // the transfer did not complete: failed, abandoned with Esc, refused
  // STATION: its folders (inbox/, outbox/) or its log (station.jsonl) could not be made.
  kExitStationNotSetUp = 1,
  // The command line is none of the forms (EX_USAGE in sysexits.h): the usage text, and one
  // line on stderr that names the word at fault.
  kExitUsage = 64,
};

// A run ended by SIGINT, SIGTERM or SIGHUP exits with 128 + the signal number.
constexpr int exitStatusForSignal(int signalNumber) {
  return 128 + signalNumber;
}

}  // namespace paxlnk
