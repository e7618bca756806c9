#pragma once

#include <string>

namespace paxlnk {

// The program's ports, COM1 to COM8 (0 to 7); a station's go up to COM99.
inline constexpr int kPortCount = 8;
// The most ports a name may have: COM99 (98), the last a station serves.
inline constexpr int kMappablePortCount = 99;

// The device behind port n (0 = COM1): the path in the environment variable PAXLNK_COM<n+1>
// when it is set and not empty (a USB adapter, a pseudo-terminal, a symlink to either), else
// /dev/ttyS<n>. For n from 0 (a station's ports go up to 98, COM99).
std::string devicePathForPort(int port);
// The same choice for a variable whose value is given (empty or null: not set).
std::string devicePathForPort(int port, const char* variableValue);

// "PAXLNK_COM<n+1>": the variable that maps port n.
std::string portVariableName(int port);
// /dev/ttyS<n>: the device port n has when its variable is not set.
std::string defaultDeviceForPort(int port);

}  // namespace paxlnk
