#pragma once

#include <string>

#include "serial/serial_services.h"

namespace paxlnk {

// The error report for a run whose port did not open: the operation that found it closed
// (SWGETBAUD, for the transfer screen's speed line), the COM port, the device and the OS
// reason, with a hint when the user lacks the right to open the device.
std::string portNotOpenReport(const SerialServices& serial, int port);

}  // namespace paxlnk
