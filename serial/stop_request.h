#pragma once

namespace paxlnk {

// The one piece of process-wide mutable state: set by a signal handler (SIGINT, SIGTERM,
// SIGHUP), read by the blocking services, which then throw StopRequested so that every
// descriptor and terminal mode is put back by its owner on the way out.
void requestStop(int signalNumber) noexcept;  // async-signal-safe
int stopSignal() noexcept;                    // 0 while no stop was requested
void clearStopRequest() noexcept;             // for tests

struct StopRequested {
  int signalNumber;
};

// Throws StopRequested when a stop was requested.
void throwIfStopRequested();

}  // namespace paxlnk
