/*
 * Keeps files, symlinks and other entries in memory, in one map each by name, and fails its
 * operations when told to. The file system and its open handles share the Faults record, so
 * planned failures, counters and the journal are common to all of them. They share each File as
 * well, so a handle goes on working after its name was moved, removed or given to a new file.
 * Steps that succeed and matter for durability go into the journal in order, which lets a caller
 * check, say, that a sync came before a rename.
 */
#include "sim/virtual_link/faulty_file_system.h"

#include <algorithm>

namespace paxlnk::sim {

namespace {

using Faults = FaultyFileSystem::Faults;
using File = FaultyFileSystem::File;

// Takes one from a countdown of good operations; true when this one is to fail.
bool failsNow(std::optional<int>& goodLeft) {
  if (!goodLeft) return false;
  // The zero stays, so after the first failure the later operations fail too. With 2 good ones
  // left, two succeed and the third and those after it fail.
  if (*goodLeft == 0) return true;
  --*goodLeft;
  return false;
}

// A handle that adds to the end of a shared File. Its own state is just open or closed; after
// close(), append and sync fail without being counted.
class MemoryWritableFile final : public WritableFile {
 public:
  MemoryWritableFile(std::string name, std::shared_ptr<File> file, std::shared_ptr<Faults> faults)
      : name_(std::move(name)), file_(std::move(file)), faults_(std::move(faults)) {
    ++faults_->openHandles;
  }
  // Closes a handle its owner left open, which also writes the journal's close entry. A failure at
  // this point is lost together with error_.
  ~MemoryWritableFile() override { close(); }

  bool append(std::string_view bytes) override {
    if (!open_) return fail("file is closed");
    // Counted before the planned failure is looked at, so a failed append counts as well. It adds
    // no bytes at all, not a part of them.
    ++faults_->appends;
    if (failsNow(faults_->goodAppendsLeft)) return fail(faults_->appendFailure);
    file_->content += bytes;
    file_->modified = file_->changed = faults_->now;
    return true;
  }
  bool sync() override {
    if (!open_) return fail("file is closed");
    ++faults_->syncs;
    if (!faults_->syncFailure.empty()) return fail(faults_->syncFailure);
    // Moves the mark up to which syncedContent() reports. After 5 synced bytes and 3 appended ones
    // it still gives 5. A failed sync returns above and leaves the mark where it was.
    file_->synced = file_->content.size();
    faults_->journal.push_back("sync " + name_);
    return true;
  }
  bool close() override {
    if (!open_) return true;
    --faults_->openHandles;
    // Comes before the failure check: a close that fails still gives the handle up, so a second
    // close, or the destructor, returns early and does not lower the count twice.
    open_ = false;
    if (!faults_->closeFailure.empty()) return fail(faults_->closeFailure);
    faults_->journal.push_back("close " + name_);
    return true;
  }
  const std::string& error() const override { return error_; }

 private:
  bool fail(const std::string& reason) {
    error_ = name_ + ": " + reason;
    return false;
  }

  std::string name_;
  std::shared_ptr<File> file_;
  std::shared_ptr<Faults> faults_;
  std::string error_;
  bool open_ = true;
};

// A handle with its own read position. It has no close, so it counts as open for as long as the
// object lives.
class MemoryReadableFile final : public ReadableFile {
 public:
  MemoryReadableFile(std::string name, std::shared_ptr<File> file, std::shared_ptr<Faults> faults)
      : name_(std::move(name)), file_(std::move(file)), faults_(std::move(faults)) {
    ++faults_->openHandles;
  }
  ~MemoryReadableFile() override { --faults_->openHandles; }

  long read(std::size_t count, std::string& out) override {
    ++faults_->reads;
    if (failsNow(faults_->goodReadsLeft)) {
      error_ = name_ + ": " + faults_->readFailure;
      out.clear();
      return -1;
    }
    // Cannot wrap below zero: content only grows under an open handle, because addFile and
    // openNewFile put a new File under the name and leave the old one as it was.
    const std::size_t left = file_->content.size() - position_;
    // readLimit forces short reads. With 10 bytes asked for, 7 left and a limit of 4, the reads
    // return 4, then 3, then 0 at the end.
    const std::size_t taken = std::min({count, left, faults_->readLimit});
    out.assign(file_->content, position_, taken);
    position_ += taken;
    return static_cast<long>(taken);
  }
  bool rewind() override {
    position_ = 0;
    return true;
  }
  const std::string& error() const override { return error_; }

 private:
  std::string name_;
  std::shared_ptr<File> file_;
  std::shared_ptr<Faults> faults_;
  std::string error_;
  std::size_t position_ = 0;
};

}  // namespace

FaultyFileSystem::FaultyFileSystem() : faults_(std::make_shared<Faults>()) {}
FaultyFileSystem::~FaultyFileSystem() = default;

void FaultyFileSystem::addFile(const std::string& name, std::string content, unsigned permissions) {
  auto file = std::make_shared<File>();
  file->content = std::move(content);
  // A file added this way counts as wholly synced, as if it had been on the disk before the run.
  file->synced = file->content.size();
  file->permissions = permissions;
  file->modified = file->changed = faults_->now;
  files_[name] = std::move(file);
}

void FaultyFileSystem::setTimes(const std::string& name, FileTime modified, FileTime changed) {
  // The file must exist: at() throws std::out_of_range for an unknown name.
  File& file = *files_.at(name);
  file.modified = modified;
  file.changed = changed;
}

void FaultyFileSystem::addSymlink(const std::string& name, std::string target) {
  symlinks_[name] = std::move(target);
}

void FaultyFileSystem::addEntry(const std::string& name, EntryType type) {
  others_[name] = type;
}

std::optional<std::string> FaultyFileSystem::content(const std::string& name) const {
  auto found = files_.find(name);
  if (found == files_.end()) return std::nullopt;
  return found->second->content;
}

// A missing file gives an empty string, as does one with nothing synced; content() tells the two
// apart.
std::string FaultyFileSystem::syncedContent(const std::string& name) const {
  auto found = files_.find(name);
  if (found == files_.end()) return {};
  return found->second->content.substr(0, found->second->synced);
}

std::optional<unsigned> FaultyFileSystem::permissions(const std::string& name) const {
  auto found = files_.find(name);
  if (found == files_.end()) return std::nullopt;
  return found->second->permissions;
}

std::optional<std::string> FaultyFileSystem::symlinkTarget(const std::string& name) const {
  auto found = symlinks_.find(name);
  if (found == symlinks_.end()) return std::nullopt;
  return found->second;
}

bool FaultyFileSystem::exists(const std::string& name) const {
  return files_.count(name) != 0 || symlinks_.count(name) != 0 || others_.count(name) != 0;
}

std::vector<std::string> FaultyFileSystem::names() const {
  // The set sorts the names of the three maps together and keeps a name once even if two maps hold
  // it.
  std::set<std::string> all;
  for (const auto& entry : files_) all.insert(entry.first);
  for (const auto& entry : symlinks_) all.insert(entry.first);
  for (const auto& entry : others_) all.insert(entry.first);
  return {all.begin(), all.end()};
}

void FaultyFileSystem::failAppendAfter(int goodAppends, std::string reason) {
  faults_->goodAppendsLeft = goodAppends;
  faults_->appendFailure = std::move(reason);
}

void FaultyFileSystem::failReadAfter(int goodReads, std::string reason) {
  faults_->goodReadsLeft = goodReads;
  faults_->readFailure = std::move(reason);
}

// A name that nothing holds is no error: the result is true and `found` keeps its default values.
// The maps are asked in a fixed order, other entries first, then symlinks, then files.
bool FaultyFileSystem::inspect(const std::string& name, ExistingEntry& found, std::string& error) {
  found = ExistingEntry{};
  if (auto other = others_.find(name); other != others_.end()) {
    found.type = other->second;
  } else if (symlinks_.count(name) != 0) {
    found.type = EntryType::Symlink;
  } else if (auto file = files_.find(name); file != files_.end()) {
    if (readOnly_.count(name) != 0) {
      error = name + ": Permission denied";
      return false;
    }
    found.type = EntryType::RegularFile;
    found.permissions = file->second->permissions;
  }
  return true;
}

// Does not refuse anything, so callers check for a taken name and planned failures first. An older
// file under the name is replaced by a new File, not emptied, and handles open on it keep the old
// content.
std::unique_ptr<WritableFile> FaultyFileSystem::openNewFile(const std::string& name,
                                                            unsigned permissions) {
  auto file = std::make_shared<File>();
  file->permissions = permissions;
  file->modified = file->changed = faults_->now;
  // Copied here and moved into the handle below, so both hold the same File and appended bytes
  // show in content() at once.
  files_[name] = file;
  faults_->journal.push_back("create " + name);
  return std::make_unique<MemoryWritableFile>(name, std::move(file), faults_);
}

std::unique_ptr<WritableFile> FaultyFileSystem::createNew(const std::string& name,
                                                          std::optional<unsigned> permissions,
                                                          bool& nameTaken, std::string& error) {
  // Looked at before the planned failure, so a taken name is reported as taken even while creation
  // is set to fail.
  nameTaken = exists(name);
  if (nameTaken) {
    error = name + ": File exists";
    return nullptr;
  }
  if (!faults_->createFailure.empty()) {
    error = name + ": " + faults_->createFailure;
    return nullptr;
  }
  return openNewFile(name, permissions.value_or(0644));  // 0666 less a umask of 022
}

// Makes all its checks before it changes anything, so a failed rename leaves the maps and the
// journal as they were. Only regular files can be moved; a symlink as `from` is reported as
// missing.
bool FaultyFileSystem::rename(const std::string& from, const std::string& to, std::string& error) {
  auto file = files_.find(from);
  if (file == files_.end()) {
    error = from + " to " + to + ": No such file or directory";
    return false;
  }
  if (others_.count(to) != 0 && others_.at(to) == EntryType::Directory) {
    error = from + " to " + to + ": Is a directory";
    return false;
  }
  if (!renameFailure_.empty()) {
    error = from + " to " + to + ": " + renameFailure_;
    return false;
  }
  // moveFile() only sets the entry in files_. A symlink or other entry left under the new name
  // would hide the file from inspect(), which looks at those maps first.
  symlinks_.erase(to);
  others_.erase(to);
  moveFile(from, to);
  faults_->journal.push_back("rename " + from + " " + to);
  return true;
}

// `from` must be in files_, which both callers have checked. The pointer is copied before the
// erase, so the file survives even when both names are the same. Open handles keep the old name in
// their errors and journal entries.
void FaultyFileSystem::moveFile(const std::string& from, const std::string& to) {
  auto file = files_.find(from);
  std::shared_ptr<File> moved = file->second;
  files_.erase(file);
  // Only the change time moves on; a rename does not touch the content, so the modification time
  // stays.
  moved->changed = faults_->now;
  files_[to] = std::move(moved);
}

bool FaultyFileSystem::renameWithoutReplacing(const std::string& from, const std::string& to,
                                              bool& nameTaken, std::string& error) {
  nameTaken = false;
  if (files_.count(from) == 0) {
    error = from + " to " + to + ": No such file or directory";
    return false;
  }
  // Unlike in createNew(), the planned failure comes before the check of the name, so nameTaken
  // stays false when both apply.
  if (!renameFailure_.empty()) {
    error = from + " to " + to + ": " + renameFailure_;
    return false;
  }
  if (exists(to)) {
    nameTaken = true;
    error = from + " to " + to + ": File exists";
    return false;
  }
  moveFile(from, to);
  faults_->journal.push_back("rename without replacing " + from + " " + to);
  return true;
}

bool FaultyFileSystem::syncDirectoryAt(const std::string& directory, std::string& error) {
  if (!directorySyncFailure_.empty()) {
    error = directory + ": " + directorySyncFailure_;
    return false;
  }
  faults_->journal.push_back("sync the directory " + directory);
  return true;
}

bool FaultyFileSystem::makeDirectory(const std::string& name, std::string& error) {
  if (auto other = others_.find(name); other != others_.end()) {
    // A directory that is already there is a success without a journal entry, even while creation
    // is set to fail.
    if (other->second == EntryType::Directory) return true;
  }
  if (exists(name)) {
    error = name + ": exists and is not a directory";
    return false;
  }
  if (!faults_->createFailure.empty()) {
    error = name + ": " + faults_->createFailure;
    return false;
  }
  addDirectory(name);
  faults_->journal.push_back("make the directory " + name);
  return true;
}

bool FaultyFileSystem::listDirectory(const std::string& directory,
                                     std::vector<DirectoryEntry>& entries, std::string& error) {
  entries.clear();
  if (auto self = others_.find(directory);
      self == others_.end() || self->second != EntryType::Directory) {
    error = directory + (exists(directory) ? ": Not a directory" : ": No such file or directory");
    return false;
  }
  const std::string prefix = directory + "/";
  // Only direct entries count. For the directory "a" the prefix is "a/": "a/b" is inside, while
  // "a/b/c" has a further slash and "ab" lacks the first.
  const auto inside = [&](const std::string& name) {
    return name.compare(0, prefix.size(), prefix) == 0 &&
           name.find('/', prefix.size()) == std::string::npos;
  };
  // The entries come in three groups, files, then symlinks, then the others, not in one common
  // order. Only files carry a size and times.
  for (const auto& [name, file] : files_) {
    if (!inside(name)) continue;
    entries.push_back({name.substr(prefix.size()), EntryType::RegularFile,
                       static_cast<long long>(file->content.size()), file->modified,
                       file->changed});
  }
  for (const auto& [name, target] : symlinks_) {
    if (inside(name))
      entries.push_back({name.substr(prefix.size()), EntryType::Symlink, 0, {}, {}});
  }
  for (const auto& [name, type] : others_) {
    if (inside(name)) entries.push_back({name.substr(prefix.size()), type, 0, {}, {}});
  }
  return true;
}

std::unique_ptr<WritableFile> FaultyFileSystem::openForAppending(const std::string& name,
                                                                 std::string& error) {
  if (symlinks_.count(name) != 0) {
    error = name + ": Too many levels of symbolic links";
    return nullptr;
  }
  if (others_.count(name) != 0) {
    error = name + ": not a regular file";
    return nullptr;
  }
  // Applies to a file that exists as well, although nothing would be created then.
  if (!faults_->createFailure.empty()) {
    error = name + ": " + faults_->createFailure;
    return nullptr;
  }
  if (auto existing = files_.find(name); existing != files_.end()) {
    // Keeps the content and its synced mark, and makes no create entry in the journal.
    return std::make_unique<MemoryWritableFile>(name, existing->second, faults_);
  }
  return openNewFile(name, 0644);
}

bool FaultyFileSystem::syncDirectory(std::string& error) {
  // The same planned failure as in syncDirectoryAt(); only the journal entry differs, as it names
  // no directory.
  if (!directorySyncFailure_.empty()) {
    error = "the current directory: " + directorySyncFailure_;
    return false;
  }
  faults_->journal.push_back("sync the directory");
  return true;
}

bool FaultyFileSystem::remove(const std::string& name, std::string& error) {
  // Takes the name out of both maps. Directories and other entries are not looked for, so they
  // stay and are reported as missing. Open handles keep a removed file's content alive.
  if (files_.erase(name) + symlinks_.erase(name) == 0) {
    error = name + ": No such file or directory";
    return false;
  }
  faults_->journal.push_back("remove " + name);
  return true;
}

std::unique_ptr<WritableFile> FaultyFileSystem::create(const std::string& name,
                                                       std::string& error) {
  if (others_.count(name) != 0) {
    error = name + ": not a regular file";  // as the real one: a directory, a FIFO, a device
    return nullptr;
  }
  if (!faults_->createFailure.empty()) {
    error = name + ": " + faults_->createFailure;
    return nullptr;
  }
  return openNewFile(name, 0644);  // an existing file is emptied
}

std::unique_ptr<ReadableFile> FaultyFileSystem::openForReading(const std::string& name,
                                                               std::string& error) {
  auto found = files_.find(name);
  if (others_.count(name) != 0) {
    error = name + ": Is a directory";
    return nullptr;
  }
  // A symlink is not followed: a name that only symlinks_ holds ends here as a missing file.
  if (found == files_.end()) {
    error = name + ": No such file or directory";
    return nullptr;
  }
  return std::make_unique<MemoryReadableFile>(name, found->second, faults_);
}

}  // namespace paxlnk::sim
