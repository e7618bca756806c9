#pragma once

#include <optional>
#include <string>

#include "host/host_files.h"
#include "host/user_identity.h"

namespace paxlnk {

// Whether this user may open a device, judged from its owner, group and mode and access(),
// without opening it.
enum class AccessVerdict {
  kMayOpen,
  kGroupNotInThisLogin,  // the group that may open it lists the user, but this login lacks it
  kNotInGroup,           // joining the device's group would let the user open it
  kOnlyOwner,            // only its owning user (and root) may open it
  kOnlyRoot,             // only root may open it
  kRefused,              // the mode would let the user in, access() still says no
};

struct DeviceAccess {
  AccessVerdict verdict = AccessVerdict::kRefused;
  std::string owner;
  std::string group;
  std::string mode;  // as ls shows it: "crw-rw----"
};

// Empty when the device does not exist.
std::optional<DeviceAccess> judgeAccess(const HostFiles& host, const std::string& device,
                                        const Identity& me);

}  // namespace paxlnk
