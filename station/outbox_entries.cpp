/*
 * Tells which entries of an outbox folder may be sent, and in what order. waitsToBeSent joins the
 * tests of type, name and age, working only on the entry and time it is given.
 */
#include "station/outbox_entries.h"

#include <algorithm>
#include <tuple>

namespace paxlnk {
namespace {

constexpr std::string_view kFormatSuffix = ".format";
constexpr std::string_view kPartSuffix = ".part";

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

bool hasSettled(const DirectoryEntry& entry, WallTime now) {
  // A modification time in the future makes the first difference negative; the change time then
  // decides.
  return now - entry.modified >= kOutboxSettleTime || now - entry.changed >= kOutboxSettleTime;
}

bool isPartFileName(std::string_view name) {
  if (endsWith(name, kPartSuffix)) return true;
  const std::size_t lastDot = name.find_last_of('.');
  // A name ending in a dot is refused here, since all_of is true for an empty number and "a.part."
  // would pass. For "a.part.12" the number is "12" and the rest "a.part".
  if (lastDot == std::string_view::npos || lastDot + 1 == name.size()) return false;
  const std::string_view number = name.substr(lastDot + 1);
  return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         endsWith(name.substr(0, lastDot), kPartSuffix);
}

bool waitsToBeSent(const DirectoryEntry& entry, WallTime now) {
  return entry.type == EntryType::RegularFile && !entry.name.empty() && entry.name.front() != '.' &&
         !endsWith(entry.name, kFormatSuffix) && !isPartFileName(entry.name) &&
         hasSettled(entry, now);
}

void orderOldestFirst(std::vector<DirectoryEntry>& entries) {
  std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
    return std::tie(a.modified, a.name) < std::tie(b.modified, b.name);
  });
}

}  // namespace paxlnk
