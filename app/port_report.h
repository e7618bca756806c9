#pragma once

#include <string>

#include "serial/serial_services.h"

namespace paxlnk {

// The error report for a run whose port did not open: "COM2 did not open: <why, in plain
// words, with the OS reason and what to do> [SWGETBAUD]", the operation that found the port
// closed (the transfer screen's speed line) last.
std::string portNotOpenReport(const SerialServices& serial, int port);
// The same with the reason given: a line that ended as soon as it opened.
std::string portNotOpenReport(int port, const std::string& reason);

}  // namespace paxlnk
