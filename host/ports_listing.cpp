/*
 * Builds the text that answers the PORTS command in two passes, first over port numbers and then
 * over the devices the host reports. portsListing appends the lines that portLine and deviceLine
 * return; these gather short facts in a vector and join them. What is known of the machine and
 * user comes in through the arguments, and no state is kept between calls.
 */
#include "host/ports_listing.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "base/ascii_case.h"
#include "host/device_access.h"
#include "host/device_holders.h"
#include "host/device_probe.h"
#include "host/port_path.h"

namespace paxlnk {
namespace {

// Empty parts are skipped together with their separator: "a", "" and "b" joined with ", " give "a,
// b".
std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

// What a port's path is when it cannot be a serial device, from its stat() and sysfs alone;
// empty for a tty, or a device sysfs does not describe (a pseudo-terminal's slave).
std::optional<std::string> notASerialDevice(const HostFiles& host, const struct stat& node) {
  switch (node.st_mode & S_IFMT) {
    case S_IFCHR: {
      // st_rdev is the number of the device the node stands for; st_dev would be that of the
      // filesystem holding the node.
      std::optional<std::string> subsystem = deviceSubsystem(host, node.st_rdev);
      if (!subsystem || *subsystem == "tty") return std::nullopt;
      return "a device that is not a tty (" + *subsystem + ")";
    }
    case S_IFREG:
      return "a regular file, not a device";
    case S_IFDIR:
      return "a directory, not a device";
    case S_IFIFO:
      return "a FIFO, not a device";
    case S_IFSOCK:
      return "a socket, not a device";
    case S_IFBLK:
      return "a block device, not a serial one";
    default:
      return "not a device";
  }
}

// "COM2  /dev/ttyUSB0 (PAXLNK_COM2): exists"
std::string portLine(const HostFiles& host, int port, const EnvironmentLookup& environment,
                     const NetworkPortFacts& networkPortFacts) {
  const std::string variable = portVariableName(port);
  const char* value = environment(variable.c_str());
  const std::string device = devicePathForPort(port, value);
  // The same test as in devicePathForPort, so that the label agrees with the path: a variable set
  // to "" shows the default device and "not set".
  const bool fromVariable = value != nullptr && *value != '\0';
  std::string line = "COM" + std::to_string(port + 1) + "  " + device + " (" +
                     (fromVariable ? variable : "default; " + variable + " not set") + "): ";
  // Asked before the path is looked up, since a network port word need not exist as a file and
  // could end as "does not exist".
  if (std::optional<std::string> network = networkPortFacts(device)) return line + *network;
  const std::optional<struct stat> node = host.status(device);
  if (!node) return line + "does not exist";
  // A path found not to be serial still goes through the checks below, so a link to a regular file
  // also shows where it leads.
  std::vector<std::string> facts = {notASerialDevice(host, *node).value_or("exists")};
  std::optional<std::string> target = host.resolve(device);
  if (target && *target != device) facts.push_back("leads to " + *target);
  if (std::optional<SerialDeviceInfo> info = probeDevice(host, device)) {
    if (info->hasNoUart()) facts.push_back("no UART behind it");
    if (info->console) facts.push_back("the system console");
  }
  return line + joined(facts, ", ");
}

std::string accessWords(const std::optional<DeviceAccess>& access) {
  if (!access) return "no device node";
  switch (access->verdict) {
    case AccessVerdict::kMayOpen:
      return "you may open it";
    case AccessVerdict::kGroupNotInThisLogin:
      return "group " + access->group + " may open it: log in again to have it";
    case AccessVerdict::kNotInGroup:
      return "group " + access->group + " may open it, you are not in it";
    case AccessVerdict::kOnlyOwner:
      return "only its owner " + access->owner + " may open it";
    case AccessVerdict::kOnlyRoot:
      return "only root may open it";
    // Leaves the switch for the general wording below, which shows mode, owner and group. With no
    // default label, a compiler can warn when a verdict is added without words here.
    case AccessVerdict::kRefused:
      break;
  }
  return "you may not open it (" + access->mode + " " + access->owner + " " + access->group + ")";
}

// The /dev/serial/<kind> names that lead to the same device as `device`.
std::vector<std::string> serialNames(const HostFiles& host, const std::string& kind,
                                     const std::optional<std::string>& device) {
  std::vector<std::string> names;
  // Two empty optionals compare equal, so without this return a device that does not resolve would
  // match every name that does not resolve either.
  if (!device) return names;
  const std::string directory = "/dev/serial/" + kind;
  for (const std::string& name : host.list(directory)) {
    if (host.resolve(directory + "/" + name) == device) names.push_back(directory + "/" + name);
  }
  return names;
}

std::string deviceLine(const HostFiles& host, const Identity& me, const SerialDeviceInfo& info) {
  std::vector<std::string> facts = {info.driver.empty() ? "driver not known" : info.driver};
  if (info.usb) {
    std::string usb = "USB " + info.usbId;
    if (!info.usbProduct.empty()) usb += " \"" + info.usbProduct + "\"";
    if (!info.usbSerial.empty()) usb += " serial " + info.usbSerial;
    facts.push_back(usb);
  }
  if (info.latencyTimerMs) {
    facts.push_back("latency timer " + std::to_string(*info.latencyTimerMs) + " ms");
  }
  if (info.console) facts.push_back("the system console");
  // serialNames compares fully resolved paths, so the device's own path has to be resolved the
  // same way first.
  const std::optional<std::string> node = host.resolve(info.devPath);
  std::vector<std::string> names = serialNames(host, "by-id", node);
  for (std::string& name : serialNames(host, "by-path", node)) names.push_back(std::move(name));

  std::string holders = describeHolders(deviceHolders(host, info.devPath, false));
  // Commas separate items within a group and semicolons the groups, as in "/dev/ttyS0  driver not
  // known; you may open it; not locked".
  return info.devPath + "  " + joined(facts, ", ") +
         (names.empty() ? "" : "; also " + joined(names, ", ")) + "; " +
         accessWords(judgeAccess(host, info.devPath, me)) + "; " +
         (holders.empty() ? "not locked" : "held by " + holders);
}

}  // namespace

bool isPortsCommand(const std::vector<std::string>& words) {
  return words.size() == 1 && asciiUpperCase(words[0]) == "PORTS";
}

std::string portsListing(const HostFiles& host, const Identity& me,
                         const EnvironmentLookup& environment,
                         const NetworkPortFacts& networkPortFacts) {
  std::string text;
  // The eight ports a transfer may use, mapped or not; beyond them, the ones a station may
  // serve (up to COM99) where their variable maps them.
  for (int port = 0; port < kMappablePortCount; ++port) {
    const char* value = environment(portVariableName(port).c_str());
    // An empty variable counts as unset here as in portLine, so COM9 and up never appear with a
    // default device.
    const bool mapped = value != nullptr && *value != '\0';
    if (port < kPortCount || mapped) {
      text += portLine(host, port, environment, networkPortFacts) + "\n";
    }
  }

  text += "\nSerial devices:\n";
  std::vector<std::string> withoutUart;
  // Set only by a device that gets its own line: where every device lacks a UART, "none found" is
  // followed by their count.
  bool any = false;
  for (const SerialDeviceInfo& info : serialDevicesPresent(host)) {
    if (info.hasNoUart()) {
      withoutUart.push_back(info.name);
      continue;
    }
    text += deviceLine(host, me, info) + "\n";
    any = true;
  }
  if (!any) text += "none found\n";
  // The names shown are the first and last in the order serialDevicesPresent gave. With 28 names
  // from ttyS4 to ttyS31 the line ends "(ttyS4 to ttyS31)"; with one name the singular words are
  // used and "to" is dropped.
  if (!withoutUart.empty()) {
    text += std::to_string(withoutUart.size()) + " built-in port" +
            (withoutUart.size() == 1 ? "" : "s") + " with no UART behind " +
            (withoutUart.size() == 1 ? "it" : "them") + " left out (" + withoutUart.front() +
            (withoutUart.size() == 1 ? "" : " to " + withoutUart.back()) + ")\n";
  }
  return text;
}

}  // namespace paxlnk
