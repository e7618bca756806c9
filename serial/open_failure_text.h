#pragma once

#include <string>

#include "serial/host_files.h"
#include "serial/port_device.h"
#include "serial/user_identity.h"

namespace paxlnk {

// Why port `port` (0 = COM1) did not open on `device`, for the user: the plain reason first,
// the OS's own text in brackets after it, then what to do. For instance
//   "/dev/ttyS1 does not exist (No such file or directory); set PAXLNK_COM2 to the device
//    (paxlnk PORTS lists them)"
//   "/dev/ttyUSB0 is in use by PID 812 (minicom -D /dev/ttyUSB0) (Device or resource busy);
//    end that program, or set PAXLNK_COM1 to another device"
// A busy device's holders are looked up now (lock files, /proc/locks, /proc/*/fd); a device
// this user may not open is described by its owner, group and mode, with the way in when
// there is one that is not group root.
std::string explainOpenFailure(const OpenFailure& failure, const std::string& device, int port,
                               const HostFiles& host, const Identity& me);

}  // namespace paxlnk
