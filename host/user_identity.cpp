/*
 * Tells who this process runs as and what the user and group files say. currentIdentity asks the
 * kernel, while UserDatabase reads both files once in its constructor and answers from those
 * lists, so a later edit to the files is not seen. The two can disagree: a user just added to a
 * group is listed in the file before a running login has that group.
 */
#include "host/user_identity.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace paxlnk {
namespace {

std::vector<std::string> splitFields(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, separator)) fields.push_back(field);
  // getline yields nothing after a final separator, so the empty last field is added here:
  // "tty:x:5:" gives four fields instead of three, and read() keeps a group without members.
  if (!line.empty() && line.back() == separator) fields.emplace_back();
  return fields;
}

bool readNumber(const std::string& text, unsigned long& value) {
  // Digits only, because stoul would also accept a sign or leading blanks; ten of them are enough
  // for the largest 32-bit id, 4294967295.
  if (text.empty() || text.size() > 10 ||
      !std::all_of(text.begin(), text.end(),
                   [](unsigned char c) { return std::isdigit(c) != 0; })) {
    return false;
  }
  value = std::stoul(text);
  return true;
}

}  // namespace

bool Identity::hasGroup(gid_t group) const {
  // The effective group is compared on its own, since getgroups() need not include it.
  return gid == group || std::find(groups.begin(), groups.end(), group) != groups.end();
}

Identity currentIdentity() {
  Identity me;
  me.uid = ::geteuid();
  me.gid = ::getegid();
  // With size 0 getgroups() only returns the count. The second call may give fewer or fail with
  // -1, so the list is then cut to what came, or emptied.
  int count = ::getgroups(0, nullptr);
  if (count > 0) {
    me.groups.resize(static_cast<std::size_t>(count));
    count = ::getgroups(count, me.groups.data());
    me.groups.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  }
  return me;
}

UserDatabase::UserDatabase(const HostFiles& host)
    : users_(read(host, "/etc/passwd", false)), groups_(read(host, "/etc/group", true)) {}

// passwd: name:password:uid:gid:...; group: name:password:gid:member,member
std::vector<UserDatabase::Entry> UserDatabase::read(const HostFiles& host, const std::string& path,
                                                    bool isGroup) {
  std::vector<Entry> entries;
  host.readLines(path, LastLink::Followed, [&](std::string_view line) {
    std::vector<std::string> fields = splitFields(std::string(line), ':');
    Entry entry;
    if (fields.size() < 4 || fields[0].empty() || !readNumber(fields[2], entry.id)) return;
    entry.name = fields[0];
    if (isGroup) {
      for (std::string& member : splitFields(fields[3], ',')) {
        if (!member.empty()) entry.members.push_back(std::move(member));
      }
    } else if (!readNumber(fields[3], entry.primaryGroup)) {
      return;
    }
    entries.push_back(std::move(entry));
  });
  return entries;
}

const UserDatabase::Entry* UserDatabase::user(uid_t uid) const {
  // When two lines share a uid, the first in the file wins.
  auto found = std::find_if(users_.begin(), users_.end(),
                            [uid](const Entry& entry) { return entry.id == uid; });
  return found == users_.end() ? nullptr : &*found;
}

std::string UserDatabase::userName(uid_t uid) const {
  const Entry* entry = user(uid);
  return entry ? entry->name : std::to_string(uid);
}

std::string UserDatabase::groupName(gid_t gid) const {
  auto found = std::find_if(groups_.begin(), groups_.end(),
                            [gid](const Entry& entry) { return entry.id == gid; });
  return found == groups_.end() ? std::to_string(gid) : found->name;
}

bool UserDatabase::listsMember(gid_t group, uid_t uid) const {
  const Entry* entry = user(uid);
  if (entry == nullptr) return false;
  // The primary group comes from passwd and need not be repeated in the group's member list, so it
  // is tested before the lists, which hold names and not uids.
  if (entry->primaryGroup == group) return true;
  return std::any_of(groups_.begin(), groups_.end(), [&](const Entry& candidate) {
    return candidate.id == group && std::find(candidate.members.begin(), candidate.members.end(),
                                              entry->name) != candidate.members.end();
  });
}

}  // namespace paxlnk
