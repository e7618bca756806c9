#include "app/port_report.h"

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "serial/port_path.h"

namespace paxlnk {
namespace {

// "you may need to be in the group dialout that owns /dev/ttyUSB0", or nothing when the
// device's group cannot be told.
std::string groupHint(const std::string& device) {
  struct stat info {};
  if (::stat(device.c_str(), &info) != 0) return {};
  const struct group* owner = ::getgrgid(info.st_gid);
  std::string group = owner ? owner->gr_name : std::to_string(info.st_gid);
  return "; you may need to be in the group " + group + " that owns " + device +
         " (sudo usermod -aG " + group + " $USER, then log in again)";
}

}  // namespace

std::string portNotOpenReport(const SerialServices& serial, int port) {
  std::string comName = port >= 0 && port < kPortCount ? "COM" + std::to_string(port + 1)
                                                       : "port number " + std::to_string(port + 1);
  std::string report = "SWGETBAUD: " + comName + " gives no speed, the port did not open";
  std::string reason = serial.openFailure(port);
  if (!reason.empty()) report += ": " + reason;
  if (port >= 0 && port < kPortCount && reason.find(std::strerror(EACCES)) != std::string::npos) {
    report += groupHint(devicePathForPort(port));
  }
  return report;
}

}  // namespace paxlnk
