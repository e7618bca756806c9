#pragma once

#include <optional>
#include <string>

#include "host/host_files.h"

namespace paxlnk {

// Whether `devicePath` is one of the machine's active system consoles, as the kernel lists them
// in /sys/class/tty/console/active ("tty0 ttyS0": the consoles the kernel's messages and the
// boot's login prompt go to).
bool isActiveSystemConsole(const HostFiles& host, const std::string& devicePath);

// Why port `port` (0 = COM1) is not opened: its variable PAXLNK_COM<port+1> is not set
// (`variableValue` null or empty) and its default device /dev/ttyS<port> is the system
// console, where the boot's messages and a login prompt run. Writing packets there, or
// reading a login's keystrokes as packets, helps nobody; a port meant to be the console is
// named explicitly and is then opened as any other. Empty for every other port.
std::optional<std::string> consoleRefusal(const HostFiles& host, int port,
                                          const char* variableValue);

}  // namespace paxlnk
