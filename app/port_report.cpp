#include "app/port_report.h"

namespace paxlnk {

std::string portNotOpenReport(const SerialServices& serial, int port) {
  return portNotOpenReport(port, serial.openFailure(port));
}

std::string portNotOpenReport(int port, const std::string& reason) {
  std::string comName = port >= 0 && port < kPortCount ? "COM" + std::to_string(port + 1)
                                                       : "port number " + std::to_string(port + 1);
  std::string report = comName + " did not open";
  if (!reason.empty()) report += ": " + reason;
  // The operation that found the port closed: the transfer screen's speed line asks first.
  return report + " [SWGETBAUD]";
}

}  // namespace paxlnk
