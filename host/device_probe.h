#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "host/host_files.h"

namespace paxlnk {

// What sysfs tells about one serial device (a tty with hardware behind it).
struct SerialDeviceInfo {
  std::string name;                   // "ttyUSB0"
  std::string devPath;                // "/dev/ttyUSB0"
  std::string driver;                 // "ftdi_sio", "cdc_acm", "serial"; empty when not known
  std::optional<int> uartType;        // sysfs `type` of a built-in port: 0 = no UART behind it
  bool console = false;               // sysfs `console` Y: the system console runs on it
  std::optional<int> latencyTimerMs;  // sysfs `latency_timer` of a USB adapter
  bool usb = false;
  std::string usbId;  // "0403:6001"
  std::string usbSerial;
  std::string usbProduct;

  bool hasNoUart() const { return uartType == 0; }
};

// The device `devicePath` leads to, found by its number (/sys/dev/char). Empty for a device
// sysfs does not describe (a pseudo-terminal), a missing path, and anything that is not a
// character device, whatever its name.
std::optional<SerialDeviceInfo> probeDevice(const HostFiles& host, const std::string& devicePath);

// The sysfs subsystem of the character device with this number ("tty", "mem", "misc"); empty
// when sysfs does not describe it (a pseudo-terminal's slave).
std::optional<std::string> deviceSubsystem(const HostFiles& host, dev_t number);

// Every tty in /sys/class/tty with a device behind it (virtual consoles and pseudo-terminals
// have none), in natural order of their names (ttyS2 before ttyS10).
std::vector<SerialDeviceInfo> serialDevicesPresent(const HostFiles& host);

}  // namespace paxlnk
