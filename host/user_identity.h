#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "host/host_files.h"

namespace paxlnk {

// Who this process runs as: the effective user and group and the groups of this login.
struct Identity {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;

  bool hasGroup(gid_t group) const;
};

Identity currentIdentity();

// The users and groups as /etc/passwd and /etc/group list them (under the host's root). They
// are root's files, and a system may keep them elsewhere behind a link: the link is
// followed, but only to a regular file (see HostFiles).
class UserDatabase {
 public:
  explicit UserDatabase(const HostFiles& host);

  // The name, or the number when the files do not know it.
  std::string userName(uid_t uid) const;
  std::string groupName(gid_t gid) const;
  // Whether the files make the user a member of the group (as its primary group or in the
  // group's member list): what the user's next login will have.
  bool listsMember(gid_t group, uid_t user) const;

 private:
  struct Entry {
    std::string name;
    unsigned long id = 0;
    unsigned long primaryGroup = 0;    // users only
    std::vector<std::string> members;  // groups only
  };
  static std::vector<Entry> read(const HostFiles& host, const std::string& path, bool isGroup);
  const Entry* user(uid_t uid) const;

  std::vector<Entry> users_;
  std::vector<Entry> groups_;
};

}  // namespace paxlnk
