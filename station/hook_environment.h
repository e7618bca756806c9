#pragma once

#include <string>
#include <vector>

namespace paxlnk {

// What the hook of one arrival is told.
struct HookRequest {
  std::string port;           // "COM3"
  std::string device;         // the device the port word names
  std::string announcedName;  // the name as the terminal announced it (KeptName::announced)
  long recordLength = 0;
  long records = 0;
  std::string path;  // the arrival in the inbox; a relative path is taken from the current
                     // directory, and the hook is given it absolute
};

// The environment of the station's process, as "NAME=value" entries.
std::vector<std::string> currentEnvironment();

// The hook's environment: the station's own (`inherited`), with PAXLNK_PORT, PAXLNK_DEVICE,
// PAXLNK_NAME, PAXLNK_RECORD_LENGTH and PAXLNK_RECORDS set for this arrival (replacing any
// the station was started with). PAXLNK_NAME is the announced name with every byte outside
// printable ASCII as \xNN, as stderr and the log show it: a variable cannot hold a NUL, and a
// script that prints it puts no escape sequence on a terminal.
std::vector<std::string> hookEnvironment(const std::vector<std::string>& inherited,
                                         const HookRequest& request);

}  // namespace paxlnk
