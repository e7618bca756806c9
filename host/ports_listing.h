#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/environment.h"
#include "host/host_files.h"
#include "host/user_identity.h"

namespace paxlnk {

// Whether the command line asks for the list of serial devices: the one word PORTS, in any
// case. Any other word count is no such command (the usage text answers it).
bool isPortsCommand(const std::vector<std::string>& words);

// The serial devices on this machine as plain text, one a line: first COM1 to COM8 as the
// program maps them (the variable or the default device, and what is there: a path that
// cannot be a serial device says what it is, a FIFO, a directory, a device of another kind; a
// network port word what `networkPortFacts` says of it), then
// every serial device sysfs knows, with its /dev/serial names, driver, USB identity, latency
// timer, whether this user may open it (judged from its mode, never by opening it) and who
// holds it (lock files and /proc/locks). Built-in ports with no UART behind them are counted
// on one line instead of listed. No device is opened, not even through a link planted where
// a lock file or a sysfs attribute is read (see HostFiles).
// What the listing says of a port word that names a network port, from the word alone (it
// neither connects to it nor looks its host name up); empty for a word that names a device.
using NetworkPortFacts = std::function<std::optional<std::string>(const std::string& word)>;

std::string portsListing(const HostFiles& host, const Identity& me,
                         const EnvironmentLookup& environment,
                         const NetworkPortFacts& networkPortFacts);

}  // namespace paxlnk
