/*
 * Judges from a device's owner, group and mode whether a given user may open it and, if not, what
 * stands in the way. judgeAccess takes one status snapshot and fills in the names and the mode
 * text from it. The mode bits then choose the path: a refusal goes to whyNot for its cause, while
 * a pass is still put to the host's own access check.
 */
#include "host/device_access.h"

namespace paxlnk {
namespace {

constexpr mode_t kOwnerReadWrite = S_IRUSR | S_IWUSR;
constexpr mode_t kGroupReadWrite = S_IRGRP | S_IWGRP;
constexpr mode_t kOthersReadWrite = S_IROTH | S_IWOTH;

std::string modeText(mode_t mode) {
  std::string text = S_ISCHR(mode) ? "c" : S_ISDIR(mode) ? "d" : S_ISLNK(mode) ? "l" : "-";
  const char* letters = "rwxrwxrwx";
  // 0400 >> bit runs from owner read down to others execute: 0660 on a character device gives
  // "crw-rw----".
  for (int bit = 0; bit < 9; ++bit) {
    text += (mode & (0400 >> bit)) != 0 ? letters[bit] : '-';
  }
  return text;
}

// The permission class the kernel applies: owner, else group, else others.
bool modeGrantsReadWrite(const struct stat& info, const Identity& me) {
  if (me.uid == 0) return true;
  // The first class that fits decides alone: an owner facing mode 0060 is refused even as a member
  // of the group.
  if (info.st_uid == me.uid) return (info.st_mode & kOwnerReadWrite) == kOwnerReadWrite;
  if (me.hasGroup(info.st_gid)) return (info.st_mode & kGroupReadWrite) == kGroupReadWrite;
  return (info.st_mode & kOthersReadWrite) == kOthersReadWrite;
}

AccessVerdict whyNot(const struct stat& info, const Identity& me, const UserDatabase& users) {
  // Group root is never a way in: nobody should join it to reach a serial port.
  const bool groupWouldDo = info.st_gid != 0 && (info.st_mode & kGroupReadWrite) == kGroupReadWrite;
  // The owner is left out: the owner bits would still decide, so joining the group would change
  // nothing.
  if (groupWouldDo && !me.hasGroup(info.st_gid) && info.st_uid != me.uid) {
    return users.listsMember(info.st_gid, me.uid) ? AccessVerdict::kGroupNotInThisLogin
                                                  : AccessVerdict::kNotInGroup;
  }
  if (info.st_uid != 0 && info.st_uid != me.uid &&
      (info.st_mode & kOwnerReadWrite) == kOwnerReadWrite) {
    return AccessVerdict::kOnlyOwner;
  }
  return AccessVerdict::kOnlyRoot;
}

}  // namespace

std::optional<DeviceAccess> judgeAccess(const HostFiles& host, const std::string& device,
                                        const Identity& me) {
  std::optional<struct stat> info = host.status(device);
  if (!info) return std::nullopt;
  const UserDatabase users(host);
  DeviceAccess access;
  access.owner = users.userName(info->st_uid);
  access.group = users.groupName(info->st_gid);
  access.mode = modeText(info->st_mode);
  if (!modeGrantsReadWrite(*info, me)) {
    access.verdict = whyNot(*info, me, users);
  } else {
    access.verdict =
        host.mayReadAndWrite(device) ? AccessVerdict::kMayOpen : AccessVerdict::kRefused;
  }
  return access;
}

}  // namespace paxlnk
