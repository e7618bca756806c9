#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "files/file_system.h"

namespace paxlnk::sim {

// Files in memory, with the failures a real disk shows rarely and never on demand: a create
// that fails, an append that fails after N good ones (a full disk), a failing sync,
// close, rename or directory sync, a read error after N good reads, short reads. Every
// failure gives "NAME: reason", as the real file system does. It also keeps what a crash
// would leave of a file (the bytes up to its last sync) and a journal of the steps that
// change the directory or make something durable, in the order they were taken. Names are
// paths as given ("inbox/.part/X"); a directory is an entry of its own (addDirectory) and
// holds the names that begin with its name and a '/'. The files' times come from a clock
// the test sets (setNow): a new file or an append takes it as both times, a rename as its
// change time only, as on Linux.
class FaultyFileSystem final : public FileSystem {
 public:
  FaultyFileSystem();
  ~FaultyFileSystem() override;

  void addFile(const std::string& name, std::string content, unsigned permissions = 0644);
  // A symbolic link: looked at, renamed over, never followed.
  void addSymlink(const std::string& name, std::string target);
  // Something that is not a file: a directory, a FIFO, a device, a socket.
  void addEntry(const std::string& name, EntryType type);
  void addDirectory(const std::string& name) { addEntry(name, EntryType::Directory); }
  // This user may not write the existing file `name`.
  void makeReadOnly(const std::string& name) { readOnly_.insert(name); }
  // The time that files created, written or renamed from now on take.
  void setNow(FileTime now) { faults_->now = now; }
  // Sets an existing file's times, as utimensat (the modification time) and the kernel
  // (the change time) would.
  void setTimes(const std::string& name, FileTime modified, FileTime changed);

  std::optional<std::string> content(const std::string& name) const;
  // The bytes up to the last successful sync (empty when never synced).
  std::string syncedContent(const std::string& name) const;
  std::optional<unsigned> permissions(const std::string& name) const;
  std::optional<std::string> symlinkTarget(const std::string& name) const;
  bool exists(const std::string& name) const;
  // Every name present, in order.
  std::vector<std::string> names() const;

  void failCreate(std::string reason) { faults_->createFailure = std::move(reason); }
  void failAppendAfter(int goodAppends, std::string reason = "No space left on device");
  void failSync(std::string reason = "Input/output error") {
    faults_->syncFailure = std::move(reason);
  }
  void failClose(std::string reason = "Input/output error") {
    faults_->closeFailure = std::move(reason);
  }
  void failRename(std::string reason = "Input/output error") { renameFailure_ = std::move(reason); }
  void failDirectorySync(std::string reason = "Input/output error") {
    directorySyncFailure_ = std::move(reason);
  }
  void failReadAfter(int goodReads, std::string reason = "Input/output error");
  // Every read gives at most this many bytes.
  void limitReadSize(std::size_t most) { faults_->readLimit = most; }

  int appends() const { return faults_->appends; }
  int syncs() const { return faults_->syncs; }
  int reads() const { return faults_->reads; }
  // Handles created or opened and not yet closed or destroyed.
  int openHandles() const { return faults_->openHandles; }
  // The successful steps other than appends and reads, such as "create DATA.TXT.part",
  // "sync DATA.TXT.part", "close DATA.TXT.part", "rename DATA.TXT.part DATA.TXT",
  // "sync the directory", "remove DATA.TXT.part".
  const std::vector<std::string>& journal() const { return faults_->journal; }

  bool inspect(const std::string& name, ExistingEntry& found, std::string& error) override;
  std::unique_ptr<WritableFile> createNew(const std::string& name,
                                          std::optional<unsigned> permissions, bool& nameTaken,
                                          std::string& error) override;
  bool rename(const std::string& from, const std::string& to, std::string& error) override;
  bool syncDirectory(std::string& error) override;
  bool remove(const std::string& name, std::string& error) override;
  std::unique_ptr<WritableFile> create(const std::string& name, std::string& error) override;
  std::unique_ptr<ReadableFile> openForReading(const std::string& name,
                                               std::string& error) override;
  bool renameWithoutReplacing(const std::string& from, const std::string& to, bool& nameTaken,
                              std::string& error) override;
  bool syncDirectoryAt(const std::string& directory, std::string& error) override;
  bool makeDirectory(const std::string& name, std::string& error) override;
  bool listDirectory(const std::string& directory, std::vector<DirectoryEntry>& entries,
                     std::string& error) override;
  std::unique_ptr<WritableFile> openForAppending(const std::string& name,
                                                 std::string& error) override;

  // Shared with the open handles, which may outlive a test's look at them.
  struct Faults {
    std::string createFailure;
    std::optional<int> goodAppendsLeft;
    std::string appendFailure;
    std::string syncFailure;
    std::string closeFailure;
    std::optional<int> goodReadsLeft;
    std::string readFailure;
    std::size_t readLimit = SIZE_MAX;
    int appends = 0;
    int syncs = 0;
    int reads = 0;
    int openHandles = 0;
    std::vector<std::string> journal;
    FileTime now;
  };
  struct File {
    std::string content;
    std::size_t synced = 0;
    unsigned permissions = 0644;
    FileTime modified;
    FileTime changed;
  };

 private:
  std::unique_ptr<WritableFile> openNewFile(const std::string& name, unsigned permissions);
  void moveFile(const std::string& from, const std::string& to);

  std::map<std::string, std::shared_ptr<File>> files_;
  std::map<std::string, std::string> symlinks_;
  std::map<std::string, EntryType> others_;
  std::set<std::string> readOnly_;
  std::string renameFailure_;
  std::string directorySyncFailure_;
  std::shared_ptr<Faults> faults_;
};

}  // namespace paxlnk::sim
