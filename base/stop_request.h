#pragma once

#include <string>

namespace paxlnk {

// The one piece of process-wide mutable state: what the signal handlers have seen.
//
// A stop signal (SIGINT, SIGTERM, SIGHUP) is read by the blocking services, which then throw
// StopRequested so that every descriptor and terminal mode is put back by its owner on the
// way out. The job-control signals (SIGTSTP, SIGCONT) are taken by the terminal's owner
// between two waits; a wait ends at once on any signal, so that happens within a pass of the
// waiting loop.
void requestStop(int signalNumber) noexcept;  // async-signal-safe
int stopSignal() noexcept;                    // 0 while no stop was requested
void clearStopRequest() noexcept;             // for tests

struct StopRequested {
  int signalNumber;
};

// A stop signal as every report names it: "SIGTERM".
std::string signalWord(int signalNumber);

// Throws StopRequested when a stop was requested.
void throwIfStopRequested();

// SIGTSTP or SIGCONT arrived (async-signal-safe; other signals are not noted).
void noteJobSignal(int signalNumber) noexcept;
// True when `signalNumber` (SIGTSTP or SIGCONT) arrived since the last take; forgets it.
bool takeJobSignal(int signalNumber) noexcept;

}  // namespace paxlnk
