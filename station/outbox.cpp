/*
 * Picks the file a calling terminal gets and moves it on by renames: from a waiting folder to the
 * port's working folder, then to the sent or failed folder, or back. claimNext refuses, claims and
 * holds; markSent, markFailed or giveBack must then end the hold. The numbers for a file without a
 * companion come from measures_, which measureWaiting fills beforehand, so a claim reads at most a
 * small companion. mutex_ guards measures_, held_ and failures_ and is held for work on them
 * alone, never across a file operation; between ports the rename itself decides who gets a file.
 */
#include "station/outbox.h"

#include <algorithm>
#include <memory>

#include "base/stop_request.h"
#include "protocol/packets.h"
#include "station/outbox_entries.h"
#include "station/stamped_name.h"
#include "station/station_folders.h"

namespace paxlnk {
namespace {

constexpr std::size_t kLongestFormatText = 256;  // far more than two numbers need
const std::string kFormatSuffix = ".format";

std::string workingFolder(const std::string& port) {
  return folders::kSending + "/" + port;
}

std::string portFolder(const std::string& port) {
  return folders::kOutbox + "/" + port;
}

std::string nameTooLong(const std::string& name) {
  return "its name has " + std::to_string(name.size()) + " bytes, more than the " +
         std::to_string(kFileNameFieldLength) + " of the sizing packet's name field";
}

// The companion of `name` in a folder whose entries are `entries`: its path, or empty.
std::string companionIn(const std::string& folder, const std::vector<DirectoryEntry>& entries,
                        const std::string& name) {
  // Looks in a listing already taken, not on disk, so a companion that arrives after the listing
  // goes unseen for this call.
  const std::string companion = name + kFormatSuffix;
  const bool there = std::any_of(entries.begin(), entries.end(),
                                 [&](const DirectoryEntry& e) { return e.name == companion; });
  return there ? folder + "/" + companion : std::string();
}

// The whole of a small file, or false with the reason.
bool readSmallFile(FileSystem& files, const std::string& name, std::size_t most,
                   std::string& content, std::string& error) {
  // Text longer than `most` is no failure here: the caller has to compare content.size() itself,
  // as describe does.
  std::unique_ptr<ReadableFile> file = files.openForReading(name, error);
  if (!file) return false;
  content.clear();
  std::string block;
  for (;;) {
    // Asks for one byte beyond the limit, so that too long shows: with `most` 256 a file of 256
    // bytes ends at 256, a longer one at 257. The count stays at least 1, since the loop ends once
    // content is over `most`.
    const long read = file->read(most + 1 - content.size(), block);
    if (read == kReadInterrupted) continue;
    if (read < 0) {
      error = file->error();
      return false;
    }
    content += block;
    if (read == 0 || content.size() > most) return true;
  }
}

}  // namespace

OutboxPick Outbox::claimNext(const std::string& port, WallTime now) {
  OutboxPick pick;
  const std::string working = workingFolder(port);
  const std::string ownFolder = portFolder(port);
  const std::vector<DirectoryEntry> own = entriesOf(ownFolder, pick);
  const std::vector<DirectoryEntry> general = entriesOf(folders::kOutbox, pick);

  // What this port had claimed when the station was killed goes first. Where it came from is
  // not known any more: it goes back to the port's own folder, whose terminal it may go to in
  // either case, and its companion may be in either folder.
  for (const DirectoryEntry& entry : entriesOf(working, pick)) {
    if (entry.type != EntryType::RegularFile || entry.name.front() == '.') continue;
    // A held file belongs to a sending under way; offering it again would send it twice.
    if (isHeld(working + "/" + entry.name)) continue;
    std::string companion = companionIn(ownFolder, own, entry.name);
    if (companion.empty()) companion = companionIn(folders::kOutbox, general, entry.name);
    OutboxFile file{port,
                    entry.name,
                    ownFolder + "/" + entry.name,
                    working + "/" + entry.name,
                    companion,
                    {},
                    {},
                    entry.size,
                    entry.modified};
    if (!takeMeasure(file.path, entry, file)) continue;
    if (offer(std::move(file), now, pick)) return pick;
  }

  bool workingFolderMade = false;
  const std::pair<std::string, const std::vector<DirectoryEntry>*> sources[] = {
      {ownFolder, &own}, {folders::kOutbox, &general}};
  for (const auto& [folder, entries] : sources) {
    for (const DirectoryEntry& entry : *entries) {
      if (!waitsToBeSent(entry, now)) continue;
      OutboxFile file{port,
                      entry.name,
                      folder + "/" + entry.name,
                      working + "/" + entry.name,
                      companionIn(folder, *entries, entry.name),
                      {},
                      {},
                      entry.size,
                      entry.modified};
      // Both refusals need only the listing, and they must come before takeMeasure: measureWaiting
      // does not read such files, so one without a companion would otherwise wait unmeasured for
      // ever.
      std::string refusal = entry.name.size() > static_cast<std::size_t>(kFileNameFieldLength)
                                ? nameTooLong(file.name)
                                : sizeRefusal(entry.size);
      if (!refusal.empty()) {
        OutboxSetAside moved;
        // Moved straight from where it waits, without a claim: of two ports that refuse it
        // together, one gets false and reports nothing.
        if (setAside(file.origin, file.companion, port, file.name, now, std::move(refusal), moved,
                     pick.errors)) {
          pick.setAside.push_back(std::move(moved));
        }
        continue;
      }
      if (!takeMeasure(file.origin, entry, file)) continue;  // not measured yet: next call
      if (!workingFolderMade) {
        if (!makeWorkingFolder(working, pick)) return pick;
        workingFolderMade = true;
      }
      if (!claim(file.origin, file.path, pick)) continue;
      // The rename keeps size and modification time, so the measure stays valid under the new
      // path; `file` already carries its own copy of the numbers.
      moveMeasure(file.origin, file.path);
      if (offer(std::move(file), now, pick)) return pick;
    }
  }
  return pick;
}

bool Outbox::offer(OutboxFile file, WallTime now, OutboxPick& pick) {
  std::string cause;
  if (describe(file, cause)) {
    hold(file.path);
    pick.file = std::move(file);
    return true;
  }
  OutboxSetAside moved;
  if (setAside(file.path, file.companion, file.port, file.name, now, cause, moved, pick.errors)) {
    pick.setAside.push_back(std::move(moved));
  }
  return false;
}

bool Outbox::markSent(const OutboxFile& file, WallTime when, std::string& placed,
                      std::string& error) {
  // Should only the sync of sent/ fail, the file is there all the same: that is told in
  // `error`, with true.
  const bool moved = moveUnderStampedName(files_, file.path, folders::kSent, when, file.port,
                                          file.name, placed, error);
  // Released whether or not the move worked: a file that stayed counts as left behind and goes
  // first to the port's next call.
  release(file.path);
  // `placed` tells the two failures apart: empty means the file did not move, filled means only
  // the sync failed.
  if (!moved && placed.empty()) return false;
  if (moved) error.clear();
  forgetFailures(file);
  bool nameTaken = false;
  std::string why;
  // The companion follows only now, since its new name is the file's new path plus the suffix.
  // Trouble here is added to `error`, after "; " when a sync error stands there already, and the
  // result stays true.
  if (!file.companion.empty() &&
      !files_.renameWithoutReplacing(file.companion, placed + kFormatSuffix, nameTaken, why)) {
    error += (error.empty() ? "" : "; ") + std::string("its companion stays: ") + why;
  }
  return true;
}

Outbox::FailureOutcome Outbox::markFailed(const OutboxFile& file, WallTime when,
                                          const std::string& /*cause*/) {
  FailureOutcome outcome;
  release(file.path);
  outcome.failures = countFailure(file);
  std::string cause = "its sending failed " + std::to_string(outcome.failures) + " times";
  // With kOutboxAttempts 3, failures 1 and 2 try to put the file back; failure 3 skips this and
  // sets it aside.
  if (outcome.failures < kOutboxAttempts) {
    bool nameTaken = false;
    if (files_.renameWithoutReplacing(file.path, file.origin, nameTaken, outcome.error)) {
      moveMeasure(file.path, file.origin);
      outcome.path = file.origin;
      return outcome;
    }
    if (!nameTaken) {
      outcome.path = file.path;
      return outcome;
    }
    // A taken name is settled by setting the file aside, so the rename's error is dropped and the
    // cause tells it instead.
    outcome.error.clear();
    cause = "its sending failed, and a newer file has taken its name in the outbox";
  }
  forgetFailures(file);
  std::vector<std::string> errors;
  OutboxSetAside moved;
  setAside(file.path, file.companion, file.port, file.name, when, cause, moved, errors);
  // The path, not the return value, shows whether it moved: setAside also returns true when the
  // move failed.
  outcome.setAside = !moved.path.empty();
  outcome.path = outcome.setAside ? moved.path : file.path;
  if (!errors.empty()) outcome.error = errors.front();
  return outcome;
}

bool Outbox::giveBack(const OutboxFile& file, std::string& error) {
  release(file.path);
  bool nameTaken = false;
  // On failure the measure stays under the working path, where the next claimNext looks it up.
  if (files_.renameWithoutReplacing(file.path, file.origin, nameTaken, error)) {
    moveMeasure(file.path, file.origin);
    return true;
  }
  if (nameTaken) {
    error = file.path + ": a newer " + file.origin +
            " is waiting; this one stays, to go first to the next terminal on " + file.port;
  }
  return false;
}

std::vector<DirectoryEntry> Outbox::entriesOf(const std::string& folder, OutboxPick& pick) {
  std::vector<DirectoryEntry> entries;
  std::string error;
  if (!files_.listDirectory(folder, entries, error)) {
    if (!isGone(folder)) pick.errors.push_back(error);
    entries.clear();
  }
  orderOldestFirst(entries);
  return entries;
}

bool Outbox::makeWorkingFolder(const std::string& folder, OutboxPick& pick) {
  std::string error;
  if (files_.makeDirectory(folders::kSending, error) && files_.makeDirectory(folder, error)) {
    return true;
  }
  pick.errors.push_back(error);
  return false;
}

// Another port's terminal may have taken the file a moment before: its name is gone then,
// which is no error.
bool Outbox::claim(const std::string& origin, const std::string& claimed, OutboxPick& pick) {
  bool nameTaken = false;
  std::string error;
  if (files_.renameWithoutReplacing(origin, claimed, nameTaken, error)) return true;
  if (nameTaken || !isGone(origin)) pick.errors.push_back(error);
  return false;
}

bool Outbox::describe(OutboxFile& file, std::string& cause) {
  if (file.companion.empty()) {
    // takeMeasure has filled the format or the refusal already, so an empty refusal means the file
    // can be sent.
    cause = file.refusal;  // measured before the call
    return cause.empty();
  }
  std::string content;
  std::string why;
  if (!readSmallFile(files_, file.companion, kLongestFormatText, content, cause)) return false;
  if (content.size() > kLongestFormatText) {
    why = "it is longer than two numbers need";
  } else if (readSendFormat(content, file.format, why)) {
    return true;
  }
  cause = file.companion + ": " + why;
  return false;
}

bool Outbox::setAside(const std::string& from, const std::string& companion,
                      const std::string& port, const std::string& name, WallTime when,
                      std::string cause, OutboxSetAside& moved, std::vector<std::string>& errors) {
  moved = {name, "", std::move(cause)};
  std::string error;
  if (!moveUnderStampedName(files_, from, folders::kFailed, when, port, name, moved.path, error)) {
    if (moved.path.empty() && isGone(from)) return false;
    errors.push_back(error);
    // Still true, with moved.path empty: offer and claimNext then list the file as set aside with
    // no place, and its companion is left where it is.
    if (moved.path.empty()) return true;  // only the sync of failed/ failed otherwise
  }
  bool nameTaken = false;
  if (!companion.empty() &&
      !files_.renameWithoutReplacing(companion, moved.path + kFormatSuffix, nameTaken, error)) {
    errors.push_back(error);
  }
  return true;
}

bool Outbox::isGone(const std::string& name) {
  ExistingEntry existing;
  std::string error;
  // An entry that cannot be inspected counts as present, so the callers report their error rather
  // than swallow it.
  return files_.inspect(name, existing, error) && existing.type == EntryType::Missing;
}

int Outbox::countFailure(const OutboxFile& file) {
  std::lock_guard<std::mutex> lock(mutex_);
  Failures& failures = failures_[file.origin];
  // A file of another size or time under the same origin starts afresh: after two failures at 500
  // bytes, one of 620 bytes has its count set to 0 here and gets 1 back.
  if (failures.size != file.size || failures.modified != file.modified) {
    failures = {file.size, file.modified, 0};
  }
  return ++failures.count;
}

void Outbox::forgetFailures(const OutboxFile& file) {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_.erase(file.origin);
}

void Outbox::measureWaiting(const std::vector<std::string>& ports, WallTime now,
                            const std::function<bool()>& stopAsked) {
  std::vector<std::pair<std::string, DirectoryEntry>> waiting;
  std::set<std::string> listed;
  OutboxPick ignored;  // what cannot be listed is told by the calls' own looks
  std::vector<std::string> folders{folders::kOutbox};
  for (const std::string& port : ports) folders.push_back(portFolder(port));
  // The waiting folders are listed before the working ones, so a file claimed in between is still
  // found under its new path.
  for (const std::string& folder : folders) {
    const std::vector<DirectoryEntry> entries = entriesOf(folder, ignored);
    for (const DirectoryEntry& entry : entries) {
      // A file with a companion stays out of `listed` too, so a measure it had before is dropped
      // below.
      if (!waitsToBeSent(entry, now) || !companionIn(folder, entries, entry.name).empty()) {
        continue;
      }
      listed.insert(folder + "/" + entry.name);
      // A name or size claimNext refuses at once is not worth a read.
      if (entry.name.size() > static_cast<std::size_t>(kFileNameFieldLength) ||
          !sizeRefusal(entry.size).empty()) {
        continue;
      }
      waiting.emplace_back(folder + "/" + entry.name, entry);
    }
  }
  // The files left claimed go first to their port's next call, companion or not; a held one
  // is being sent, its measure kept for when it comes back.
  for (const std::string& port : ports) {
    const std::string working = workingFolder(port);
    for (const DirectoryEntry& entry : entriesOf(working, ignored)) {
      if (entry.type != EntryType::RegularFile || entry.name.front() == '.') continue;
      const std::string path = working + "/" + entry.name;
      listed.insert(path);
      if (!isHeld(path) && sizeRefusal(entry.size).empty()) waiting.emplace_back(path, entry);
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A file renamed after the listings loses its measure here; that costs another read if it
    // comes back, while its sending goes on with the copy in its OutboxFile.
    for (auto known = measures_.begin(); known != measures_.end();) {
      known = listed.count(known->first) != 0 ? std::next(known) : measures_.erase(known);
    }
  }
  // The slow part comes last and without the lock; an unchanged file that has a measure is
  // skipped. A stop thrown from a read ends the pass, and the measures stored before it are kept.
  for (const auto& [path, entry] : waiting) {
    Measure known;
    if (!measured(path, entry, known)) measure(path, entry, stopAsked);
  }
}

// The measure is stored for the file as it was listed before the read: a write during the read
// changes its modification time, and the next pass measures it again.
void Outbox::measure(const std::string& path, const DirectoryEntry& entry,
                     const std::function<bool()>& stopAsked) {
  Measure found;
  found.size = entry.size;
  found.modified = entry.modified;
  found.sendable = measureSendFormat(files_, path, found.format, found.refusal, stopAsked);
  // describe takes an empty refusal for a file that can be sent, so an unsendable one must have a
  // text.
  if (!found.sendable && found.refusal.empty()) found.refusal = path + ": it cannot be read";
  // Locked only after the read, which can take seconds, so that calls are not kept waiting.
  std::lock_guard<std::mutex> lock(mutex_);
  measures_[path] = std::move(found);
}

bool Outbox::measured(const std::string& path, const DirectoryEntry& entry, Measure& measure) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto known = measures_.find(path);
  if (known == measures_.end() || known->second.size != entry.size ||
      known->second.modified != entry.modified) {
    return false;
  }
  measure = known->second;
  return true;
}

bool Outbox::takeMeasure(const std::string& path, const DirectoryEntry& entry, OutboxFile& file) {
  if (!file.companion.empty()) return true;  // its companion gives the numbers
  Measure known;
  if (!measured(path, entry, known)) return false;
  file.format = known.format;
  // A refused file still gives true: it is claimed, and offer then moves it to the failed folder.
  if (!known.sendable) file.refusal = known.refusal;
  return true;
}

void Outbox::moveMeasure(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto known = measures_.find(from);
  if (known == measures_.end()) return;
  measures_[to] = std::move(known->second);
  measures_.erase(from);
}

bool Outbox::isHeld(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_.count(path) != 0;
}

// From here until release, claimNext and measureWaiting pass this path over when they look for
// work in the working folder.
void Outbox::hold(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  held_.insert(path);
}

void Outbox::release(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  held_.erase(path);
}

}  // namespace paxlnk
