#pragma once

#include <string>
#include <vector>

#include "base/environment.h"

namespace paxlnk {

// The options that stand alone on the command line.
inline constexpr const char* kHelpOption = "--help";
inline constexpr const char* kVersionOption = "--version";
// The ports of the station's service, the words of its STATION command line.
inline constexpr const char* kStationPortsVariable = "PAXLNK_STATION_PORTS";

// Why a command line is none of the program's forms, in one line that names the word at
// fault ("unknown verb SEND"); empty for a line that is one of them. The forms: no words,
// --help, --version, RECEIVE with any words after it, TRANSMIT with exactly five, STATION with
// its port words, PORTS alone. A STATION without a word where PAXLNK_STATION_PORTS is in the
// environment (set, if empty: the service's) says that the variable is empty.
std::string commandLineFault(const std::vector<std::string>& words,
                             const EnvironmentLookup& environment = processEnvironment);

// "paxlnk 0.1.0": the program's name and version, the build's project version.
std::string versionLine(const char* program);

}  // namespace paxlnk
