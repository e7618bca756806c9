#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "station/station_words.h"

namespace paxlnk {

// The ports of a command line `STATION WORD ...` (the verb in any case); empty when the
// words are not a station's command line that can be used, which the usage text then answers.
std::optional<std::vector<StationPort>> stationCommand(const std::vector<std::string>& words);

// The station: serves every port of `ports` at once, each on its own thread, in the current
// directory (inbox/, outbox/, station.jsonl), until a stop is asked for (SIGTERM, SIGINT,
// SIGHUP, or y on the dashboard). Draws the dashboard when stdout is a terminal, and writes one
// plain line per event on stdout otherwise. A port that does not open is waited for, never a
// reason to end. At a stop every transfer in progress is cut (its records kept, logged as
// failed), every port put back and closed, the hooks ended as HookRunner::stop does.
//
// Each port's thread has kPortStopDeadline after the stop to end; a port whose thread has not
// ended by then is logged ("the port's work did not end within 1 s of the stop") and the
// station exits without it, its part file kept and what the kernel holds synced first.
//
// Returns the exit status: 0 once stopped; kExitStationNotSetUp when its folders or its log
// could not be made (the reason on stderr).
//
// `aroundPortWork`, when given, runs each port's work (the port's row, the work): a test's
// way to make a port's work misbehave.
using PortWorkAround = std::function<void(std::size_t row, const std::function<void()>& work)>;
int runStation(const std::vector<StationPort>& ports, const PortWorkAround& aroundPortWork = {});

}  // namespace paxlnk
