/*
 * Turns a failed open into one message for the user. explainOpenFailure picks the case: a device
 * in use first, then the errno when open() itself failed, then the step that failed; a case with
 * no text of its own gets failure.reason unchanged. The helpers for a busy, refused or absent
 * device look at the host again while the message is built, so what they add describes the device
 * now, not at the moment the open failed.
 */
#include "host/open_failure_text.h"

#include <cerrno>
#include <cstring>

#include "host/device_access.h"
#include "host/device_holders.h"
#include "host/device_probe.h"

namespace paxlnk {
namespace {

std::string osText(int error) {
  return " (" + std::string(std::strerror(error)) + ")";
}

std::string pointAtTheRightDevice(const std::string& portVariable) {
  return "; set " + portVariable + " to the device (paxlnk PORTS lists them)";
}

std::string busy(const OpenFailure& failure, const std::string& device,
                 const std::string& portVariable, const HostFiles& host) {
  std::vector<DeviceHolder> holders = deviceHolders(host, device, true);
  std::string text = device + " is in use by ";
  if (holders.empty()) {
    text += "another program, one this user cannot see";
  } else {
    text += describeHolders(holders);
    for (const DeviceHolder& holder : holders) {
      if (!holder.lockFile.empty()) text += ", whose lock file " + holder.lockFile + " says so";
    }
  }
  // Exactly one holder found gives "that program"; with none or several, no single one can be
  // pointed at, so the wording stays general.
  return text + osText(failure.error) + "; end " +
         (holders.size() == 1 ? "that program" : "the program that holds it") + ", or set " +
         portVariable + " to another device";
}

std::string wayIn(const DeviceAccess& access) {
  switch (access.verdict) {
    case AccessVerdict::kGroupNotInThisLogin:
      return "you are in the group " + access.group +
             " (/etc/group says so), but this login does not have it yet: log in again, or run "
             "newgrp " +
             access.group;
    case AccessVerdict::kNotInGroup:
      return "members of the group " + access.group + " may open it: sudo usermod -aG " +
             access.group + " $USER, then log in again";
    case AccessVerdict::kOnlyOwner:
      return "only its owner " + access.owner + " may open it";
    case AccessVerdict::kOnlyRoot:
      return "only root may open it";
    // kMayOpen belongs here too: this runs only after an open was refused, so a mode that lets the
    // user in means that something other than the mode said no.
    case AccessVerdict::kMayOpen:
    case AccessVerdict::kRefused:
      break;
  }
  return "its mode would let you in, but the system refuses (an access control list or a "
         "security policy)";
}

std::string refused(const OpenFailure& failure, const std::string& device, const HostFiles& host,
                    const Identity& me) {
  std::string text = device + " may not be opened by this user" + osText(failure.error);
  std::optional<DeviceAccess> access = judgeAccess(host, device, me);
  // Without a judgement there is no owner, group or mode to name, so the message ends after the
  // OS's text.
  if (!access) return text;
  return text + ": owner " + access->owner + ", group " + access->group + ", " + access->mode +
         "; " + wayIn(*access);
}

std::string nothingBehind(const OpenFailure& failure, const std::string& device,
                          const std::string& portVariable, const HostFiles& host) {
  std::optional<SerialDeviceInfo> info = probeDevice(host, device);
  // An empty uartType does not equal 0, so only a port whose type was read as 0 gets this text; a
  // failed probe or an unknown type falls through to the advice about the adapter.
  if (info && info->hasNoUart()) {
    return device + " is a built-in port with no UART behind it" + osText(failure.error) +
           pointAtTheRightDevice(portVariable);
  }
  return device + " has no device behind it now" + osText(failure.error) +
         "; plug the adapter in again, or set " + portVariable +
         " to the device (paxlnk PORTS lists them)";
}

}  // namespace

std::string explainOpenFailure(const OpenFailure& failure, const std::string& device,
                               const std::string& portVariable, const HostFiles& host,
                               const Identity& me) {
  if (failure.inUse) return busy(failure, device, portVariable, host);
  // The errno is sorted into cases only when open() itself failed. An EIO from a later, named step
  // does not reach nothingBehind and ends in failure.reason.
  if (failure.step.empty()) {
    switch (failure.error) {
      case ENOENT:
      case ENOTDIR:
        return device + " does not exist" + osText(failure.error) +
               pointAtTheRightDevice(portVariable);
      case EACCES:
      case EPERM:
      case EROFS:
        return refused(failure, device, host, me);
      case ENXIO:
      case ENODEV:
      case EIO:
        return nothingBehind(failure, device, portVariable, host);
      default:
        break;
    }
  } else if (failure.step == "not a serial device") {
    return device + " is not a serial device" + osText(failure.error) +
           pointAtTheRightDevice(portVariable);
  }
  return failure.reason;
}

}  // namespace paxlnk
