#pragma once

#include <string>

#include "host/host_files.h"
#include "host/user_identity.h"

namespace paxlnk {

// Why a device did not open, as its opening found it: whether another program holds it, the
// OS error behind it (errno; EBUSY for a device a lock file names), the step that failed
// (empty for open() itself) and "<device path>: <reason>".
struct OpenFailure {
  bool inUse = false;
  int error = 0;
  std::string step;
  std::string reason;
};

// Why `device` did not open, for the user, `portVariable` naming the variable that maps the
// port to it (PAXLNK_COM1): the plain reason first,
// the OS's own text in brackets after it, then what to do. For instance
//   "/dev/ttyS1 does not exist (No such file or directory); set PAXLNK_COM2 to the device
//    (paxlnk PORTS lists them)"
//   "/dev/ttyUSB0 is in use by PID 812 (minicom -D /dev/ttyUSB0) (Device or resource busy);
//    end that program, or set PAXLNK_COM1 to another device"
// A busy device's holders are looked up now (lock files, /proc/locks, /proc/*/fd); a device
// this user may not open is described by its owner, group and mode, with the way in when
// there is one that is not group root.
std::string explainOpenFailure(const OpenFailure& failure, const std::string& device,
                               const std::string& portVariable, const HostFiles& host,
                               const Identity& me);

}  // namespace paxlnk
