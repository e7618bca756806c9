/*
 * Turns the name bytes a terminal announces into a file in the current directory and carries that
 * file from creation to its final place. A factory has the placement check the name and open a
 * part file, and the records are then appended one by one. A last step syncs, closes and renames.
 * The shared transfer outcome is more than a report: its record count and in-place flag decide
 * whether the destructor removes the part file, so it must outlive the received file object.
 */
#include "protocol/received_file.h"

#include <algorithm>
#include <string>

#include "protocol/error_log.h"

namespace paxlnk {
namespace {

constexpr int kMostPartNumbers = 1000;  // NAME.part, then NAME.part.1 to NAME.part.999

void refuse(Link& link, std::string_view what, std::string_view reason) {
  logError(link.events, what, reason);
}

bool holdsControlByte(std::string_view name) {
  // The parameter is unsigned because a signed char would make bytes from 128 up negative, and
  // they would then count as below 32.
  return std::any_of(name.begin(), name.end(), [](unsigned char c) { return c < 32 || c == 127; });
}

// NAME.part or NAME.part.N: what this program calls the part files it keeps.
bool hasPartShape(std::string_view name) {
  constexpr std::string_view kPart = ".part";
  const std::size_t beforeDigits = name.find_last_not_of("0123456789");
  // Digits are dropped only when at least one follows a dot: "A.part.12" becomes "A.part" and
  // matches, while "A.part." and "A.part12" stay as they are and do not.
  if (beforeDigits != std::string_view::npos && beforeDigits + 1 < name.size() &&
      name[beforeDigits] == '.') {
    name = name.substr(0, beforeDigits);  // NAME.part.N without its ".N"
  }
  // The strict size comparison requires at least one character before the suffix.
  return name.size() > kPart.size() && name.ends_with(kPart);
}

const char* thingCalled(EntryType type) {
  switch (type) {
    case EntryType::Directory:
      return "a directory";
    case EntryType::Fifo:
      return "a FIFO";
    case EntryType::Device:
      return "a device";
    case EntryType::Socket:
      return "a socket";
    default:
      return "something";
  }
}

// The name as a file in the current directory may carry it, or a refusal on link.events.
// An existing regular file must be writable by this user; its permission bits then go to
// the new file. A symbolic link is fine: the rename replaces the link itself.
bool acceptName(Link& link, std::string_view nameBytes, const std::string& name,
                std::optional<unsigned>& permissions) {
  static constexpr std::string_view kCannot = "cannot create the received file";
  if (name.empty()) {
    // An empty result has two causes, told apart here: nothing stood before the first NUL, or the
    // text ended in a separator, as "A:" does.
    const std::string_view sent = nameBytes.substr(0, nameBytes.find('\0'));
    refuse(link, std::string(kCannot) + ":",
           sent.empty() ? "the terminal sent an empty file name"
                        : "the name \"" + std::string(sent) + "\" has no file name part");
    return false;
  }
  // This also covers "." and "..", which name directories.
  if (name.front() == '.') {
    refuse(link, kCannot, name + ": names that begin with a dot are refused");
    return false;
  }
  if (holdsControlByte(name)) {
    refuse(link, kCannot, name + ": names that hold control characters are refused");
    return false;
  }
  ExistingEntry existing;
  std::string error;
  if (!link.files.inspect(name, existing, error)) {
    refuse(link, kCannot, error);
    return false;
  }
  // A part file holds the records of a transfer that did not complete, perhaps their only
  // copy: a received file never replaces one (see the class comment).
  const bool fileOrLink =
      existing.type == EntryType::RegularFile || existing.type == EntryType::Symlink;
  // This must come before the switch, which would accept a regular file or a link. Any other kind
  // of entry with such a name falls through to the switch and is refused there by its type.
  if (fileOrLink && hasPartShape(name)) {
    refuse(link, kCannot,
           name +
               ": a part file of that name exists, which may hold the records of a "
               "transfer that did not complete; move it away and send again");
    return false;
  }
  switch (existing.type) {
    case EntryType::Missing:
    case EntryType::Symlink:
      // With nothing to inherit, the permissions stay empty; those of a link are not carried over
      // to the new file.
      permissions.reset();
      return true;
    case EntryType::RegularFile:
      permissions = existing.permissions;
      return true;
    default:
      refuse(link, kCannot, name + ": " + thingCalled(existing.type) + " of that name exists");
      return false;
  }
}

// A new part file beside NAME; no existing file is touched.
std::unique_ptr<WritableFile> createPartFile(Link& link, const std::string& name,
                                             std::optional<unsigned> permissions,
                                             std::string& partName) {
  for (int number = 0; number < kMostPartNumbers; ++number) {
    partName = name + ".part";
    if (number > 0) partName.append(".").append(std::to_string(number));
    bool nameTaken = false;
    std::string error;
    // The attempt to create the file is itself the test for a free name. Only a taken name leads
    // to the next number; any other failure ends the search at once.
    std::unique_ptr<WritableFile> part =
        link.files.createNew(partName, permissions, nameTaken, error);
    if (part) return part;
    if (!nameTaken) {
      refuse(link, "cannot create the received file", error);
      return nullptr;
    }
  }
  // Reached only when every number was taken, so partName still holds the last one tried, ending
  // in ".part.999".
  refuse(link, "cannot create the received file",
         name + ": " + name + ".part to " + partName + " all exist");
  return nullptr;
}

// NAME.part beside NAME, renamed over it.
class CurrentDirectoryPlacement final : public ReceivedFilePlacement {
 public:
  std::unique_ptr<WritableFile> createPart(Link& link, std::string_view nameBytes,
                                           std::string& name, std::string& partName) override {
    name = receivedFileName(nameBytes);
    std::optional<unsigned> permissions;
    if (!acceptName(link, nameBytes, name, permissions)) return nullptr;
    return createPartFile(link, name, permissions, partName);
  }

  Placed place(Link& link, const std::string& partName, const std::string& name,
               std::string& placedName, std::string& error) override {
    // Until the rename succeeds, placedName is left alone and the records are still under the part
    // name. After it, a failed directory sync can no longer be reported as not moved.
    if (!link.files.rename(partName, name, error)) return Placed::NotMoved;
    placedName = name;
    return link.files.syncDirectory(error) ? Placed::Done : Placed::NotSynced;
  }
};

}  // namespace

ReceivedFilePlacement& placementInCurrentDirectory() {
  static CurrentDirectoryPlacement placement;  // no state of its own: shared by every receive
  return placement;
}

std::string receivedFileName(std::string_view nameBytes) {
  // The cut at the NUL comes first, so a separator in the bytes after it has no effect. For
  // "B:\LOG.TXT" the last separator is at index 2, three bytes are removed and "LOG.TXT" remains.
  nameBytes = nameBytes.substr(0, nameBytes.find('\0'));
  const std::size_t lastSeparator = nameBytes.find_last_of(":\\/");
  if (lastSeparator != std::string_view::npos) nameBytes.remove_prefix(lastSeparator + 1);
  return std::string(nameBytes);
}

std::unique_ptr<ReceivedFile> ReceivedFile::create(Link& link, std::string_view nameBytes,
                                                   TransferOutcome& outcome,
                                                   ReceivedFilePlacement& placement) {
  std::string name;
  std::string partName;
  std::unique_ptr<WritableFile> part = placement.createPart(link, nameBytes, name, partName);
  if (!part) return nullptr;
  // The outcome is touched only once a part file exists. The count and the flag are reset together
  // because the destructor reads both.
  outcome.fileName = name;
  outcome.partName = partName;
  outcome.inName = false;
  outcome.records = 0;
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<ReceivedFile>(new ReceivedFile(link, outcome, placement, std::move(part)));
}

ReceivedFile::ReceivedFile(Link& link, TransferOutcome& outcome, ReceivedFilePlacement& placement,
                           std::unique_ptr<WritableFile> part)
    : link_(link), outcome_(outcome), placement_(placement), part_(std::move(part)) {}

ReceivedFile::~ReceivedFile() {
  closePart();
  // Both conditions matter: a completed transfer of no records also has a count of zero, but its
  // file is already in place and must stay.
  if (outcome_.records == 0 && !outcome_.inName) {
    std::string error;
    if (!link_.files.remove(outcome_.partName, error)) {
      refuse(link_, "cannot remove the empty part file", error);
    }
  }
}

bool ReceivedFile::append(std::string_view line) {
  // A failed write leaves the count unchanged, so if the very first record fails, the destructor
  // removes the part file.
  if (!part_->append(line)) {
    refuse(link_, "cannot write to the received file", part_->error());
    outcome_.fileFailed("the record could not be written");
    return false;
  }
  ++outcome_.records;
  return true;
}

bool ReceivedFile::keep() {
  // Syncing before the rename keeps the final name from ever standing for records that have not
  // reached storage.
  if (!part_->sync()) {
    refuse(link_, "cannot sync the received file", part_->error());
    outcome_.fileFailed("the received file could not be synced");
    return false;
  }
  // Set before the attempt, so that after a failed close the destructor does not close the file a
  // second time.
  closed_ = true;
  if (!part_->close()) {
    refuse(link_, "cannot close the received file", part_->error());
    outcome_.fileFailed("the received file could not be closed");
    return false;
  }
  std::string placed;
  std::string error;
  const ReceivedFilePlacement::Placed placement =
      placement_.place(link_, outcome_.partName, outcome_.fileName, placed, error);
  if (placement == ReceivedFilePlacement::Placed::NotMoved) {
    refuse(link_, "cannot rename the received file", error);
    outcome_.fileFailed("the received file could not be renamed");
    return false;
  }
  outcome_.fileName = placed;
  // Set even when the directory sync failed, since the file has left its part name by then;
  // otherwise the destructor would try to remove that name after a transfer of no records.
  outcome_.inName = true;
  if (placement == ReceivedFilePlacement::Placed::NotSynced) {
    refuse(link_, outcome_.fileName + " holds the received file, but cannot sync", error);
    outcome_.fileFailed("the directory could not be synced after the rename");
    return false;
  }
  return true;
}

void ReceivedFile::closePart() {
  // After keep() has got as far as closing, the destructor's call does nothing here; in a transfer
  // that ended earlier, this is where the part file gets closed.
  if (closed_) return;
  closed_ = true;
  if (!part_->close()) refuse(link_, "cannot close the received file", part_->error());
}

}  // namespace paxlnk
