#include "host/device_probe.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>

#include "base/base_name.h"

namespace paxlnk {
namespace {

// Bounds the climb from a tty towards its USB device: a few levels in practice.
constexpr int kMostLevelsUp = 8;

std::string parentOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::optional<int> readNumber(const HostFiles& host, const std::string& path) {
  std::optional<std::string> text = host.readLine(path);
  if (!text || text->empty() || text->size() > 9 ||
      !std::all_of(text->begin(), text->end(), [](unsigned char c) { return std::isdigit(c); })) {
    return std::nullopt;
  }
  return std::stoi(*text);
}

// Bytes that are not printable ASCII as '?': sysfs strings come from the device itself.
std::string printable(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
  }
  return text;
}

// The driver bound to a device directory. On newer kernels a built-in port's own device is
// bound to the serial core's "port" driver (bus serial-base); the driver that matters is the
// one of the controller above it.
std::string driverOf(const HostFiles& host, std::string device) {
  for (int level = 0; level < kMostLevelsUp && device.rfind("/sys/devices/", 0) == 0; ++level) {
    if (std::optional<std::string> driver = host.resolve(device + "/driver")) {
      if (driver->find("/bus/serial-base/") == std::string::npos) return baseName(*driver);
    }
    device = parentOf(device);
  }
  return {};
}

void readUsbDevice(const HostFiles& host, std::string device, SerialDeviceInfo& info) {
  for (int level = 0; level < kMostLevelsUp && device.rfind("/sys/devices/", 0) == 0; ++level) {
    std::optional<std::string> vendor = host.readLine(device + "/idVendor");
    std::optional<std::string> product = host.readLine(device + "/idProduct");
    if (vendor && product) {
      info.usb = true;
      info.usbId = printable(*vendor + ":" + *product);
      info.usbSerial = printable(host.readLine(device + "/serial").value_or(""));
      info.usbProduct = printable(host.readLine(device + "/product").value_or(""));
      return;
    }
    device = parentOf(device);
  }
}

// `ttyDirectory`: the tty's own directory, /sys/devices/.../tty/ttyUSB0. Its attributes, and
// those of the devices above it, are read under directories already resolved through the
// device's own links (device, driver, the class entries): an attribute is never a link itself,
// so one there is not followed (see HostFiles).
std::optional<SerialDeviceInfo> probeTtyDirectory(const HostFiles& host,
                                                  const std::string& ttyDirectory) {
  std::optional<std::string> device = host.resolve(ttyDirectory + "/device");
  if (!device) return std::nullopt;
  SerialDeviceInfo info;
  info.name = baseName(ttyDirectory);
  std::optional<std::string> uevent = host.readText(ttyDirectory + "/uevent");
  std::string devName = info.name;
  if (uevent) {
    std::size_t at = uevent->find("DEVNAME=");
    if (at != std::string::npos) {
      devName = uevent->substr(at + 8, uevent->find('\n', at) - at - 8);
    }
  }
  info.devPath = "/dev/" + devName;
  info.driver = driverOf(host, *device);
  info.uartType = readNumber(host, ttyDirectory + "/type");
  info.console = host.readLine(ttyDirectory + "/console").value_or("") == "Y";
  info.latencyTimerMs = readNumber(host, *device + "/latency_timer");
  readUsbDevice(host, *device, info);
  return info;
}

// The sysfs directory of the character device with this number.
std::string deviceDirectory(dev_t number) {
  return "/sys/dev/char/" + std::to_string(major(number)) + ":" + std::to_string(minor(number));
}

// Compares names with their runs of digits by value: ttyS2 < ttyS10 < ttyUSB0.
bool naturallyBefore(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) &&
        std::isdigit(static_cast<unsigned char>(b[j]))) {
      std::size_t endA = i, endB = j;
      while (endA < a.size() && std::isdigit(static_cast<unsigned char>(a[endA]))) ++endA;
      while (endB < b.size() && std::isdigit(static_cast<unsigned char>(b[endB]))) ++endB;
      std::string numberA = a.substr(i, endA - i), numberB = b.substr(j, endB - j);
      numberA.erase(0, std::min(numberA.find_first_not_of('0'), numberA.size()));
      numberB.erase(0, std::min(numberB.find_first_not_of('0'), numberB.size()));
      if (numberA.size() != numberB.size()) return numberA.size() < numberB.size();
      if (numberA != numberB) return numberA < numberB;
      i = endA;
      j = endB;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  return a.size() - i < b.size() - j;
}

}  // namespace

std::optional<SerialDeviceInfo> probeDevice(const HostFiles& host, const std::string& devicePath) {
  std::optional<struct stat> node = host.status(devicePath);
  if (!node || !S_ISCHR(node->st_mode)) return std::nullopt;
  std::optional<std::string> resolved = host.resolve(deviceDirectory(node->st_rdev));
  if (!resolved) return std::nullopt;
  return probeTtyDirectory(host, *resolved);
}

std::optional<std::string> deviceSubsystem(const HostFiles& host, dev_t number) {
  std::optional<std::string> subsystem = host.resolve(deviceDirectory(number) + "/subsystem");
  if (!subsystem) return std::nullopt;
  return baseName(*subsystem);
}

std::vector<SerialDeviceInfo> serialDevicesPresent(const HostFiles& host) {
  std::vector<SerialDeviceInfo> devices;
  for (const std::string& name : host.list("/sys/class/tty")) {
    std::optional<std::string> directory = host.resolve("/sys/class/tty/" + name);
    if (!directory) continue;
    if (std::optional<SerialDeviceInfo> info = probeTtyDirectory(host, *directory)) {
      devices.push_back(std::move(*info));
    }
  }
  std::sort(devices.begin(), devices.end(),
            [](const SerialDeviceInfo& a, const SerialDeviceInfo& b) {
              return naturallyBefore(a.name, b.name);
            });
  return devices;
}

}  // namespace paxlnk
