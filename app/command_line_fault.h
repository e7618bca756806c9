#pragma once

#include <string>
#include <vector>

namespace paxlnk {

// The options that stand alone on the command line.
inline constexpr const char* kHelpOption = "--help";
inline constexpr const char* kVersionOption = "--version";

// Why a command line is none of the program's forms, in one line that names the word at
// fault ("unknown verb SEND"); empty for a line that is one of them. The forms: no words,
// --help, --version, RECEIVE with any words after it, TRANSMIT with exactly five, STATION with
// its port words, PORTS alone.
std::string commandLineFault(const std::vector<std::string>& words);

// "paxlnk 0.1.0": the program's name and version, the build's project version.
std::string versionLine(const char* program);

}  // namespace paxlnk
