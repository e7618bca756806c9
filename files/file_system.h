#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace paxlnk {

// A file being written. Every failing call returns false and keeps the OS reason in
// error(), as "NAME: reason".
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Writes all of `bytes` or fails; a short write that cannot be completed is a failure.
  virtual bool append(std::string_view bytes) = 0;
  // Flushes the data to stable storage.
  virtual bool sync() = 0;
  virtual bool close() = 0;
  virtual const std::string& error() const = 0;
};

// What ReadableFile::read gives when a signal interrupted it before it read anything: the
// caller decides whether to read again (it looks for a stop request first).
inline constexpr long kReadInterrupted = -2;

// A file being read.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to `count` bytes into `out` (replacing its content). Returns the number read,
  // 0 at the end of the file, -1 on an error (reason in error()), or kReadInterrupted.
  virtual long read(std::size_t count, std::string& out) = 0;
  // Back to the first byte, for another pass through the file.
  virtual bool rewind() = 0;
  virtual const std::string& error() const = 0;
};

// What a name is, looked at without following a symbolic link.
enum class EntryType { Missing, RegularFile, Symlink, Directory, Fifo, Device, Socket };

struct ExistingEntry {
  EntryType type = EntryType::Missing;
  // For a regular file: its read, write and execute bits for owner, group and others.
  unsigned permissions = 0;
};

// A file's times, on the clock the kernel stamps them with (the realtime clock).
using FileTime = std::chrono::system_clock::time_point;

// One name in a directory, looked at without following a symbolic link.
struct DirectoryEntry {
  std::string name;  // without the directory
  EntryType type = EntryType::Missing;
  long long size = 0;
  // The last write to the content. A rename keeps it; a copy or touch may set it to anything.
  FileTime modified;
  // The last change of any kind (a write, a rename, a link, a chmod), always from the kernel's
  // clock: nothing but the kernel sets it.
  FileTime changed;
};

// The files a transfer reads and writes, behind an interface so that tests can inject
// failures (disk full, a failing sync or rename) that a real file system rarely shows on
// demand. Names are relative to the current directory. Every failure gives its reason in
// `error` as "NAME: reason".
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // What `name` is, a symbolic link not followed. A regular file is also opened for writing
  // (without a change to it, and without waiting) to learn whether this user may write it:
  // false, with the reason, when it may not or when the name cannot be looked at.
  virtual bool inspect(const std::string& name, ExistingEntry& found, std::string& error) = 0;
  // Creates `name` as a new ordinary file: never an existing file, never through a symbolic
  // link, and no open that can wait. `permissions` sets its permission bits exactly; without
  // them it gets 0666 less the umask. nullptr on failure; `nameTaken` tells that the name
  // exists already.
  virtual std::unique_ptr<WritableFile> createNew(const std::string& name,
                                                  std::optional<unsigned> permissions,
                                                  bool& nameTaken, std::string& error) = 0;
  // Renames `from` to `to` in one step, replacing whatever `to` is (a symbolic link
  // included: the link is replaced, not what it points at).
  virtual bool rename(const std::string& from, const std::string& to, std::string& error) = 0;
  // Flushes the current directory's entries (a rename in it) to stable storage.
  virtual bool syncDirectory(std::string& error) = 0;
  virtual bool remove(const std::string& name, std::string& error) = 0;

  // Renames `from` to `to` in one step unless `to` exists as anything at all (a dangling
  // symbolic link included): then nothing changes and `nameTaken` tells it. Of two renames to
  // the same free name, exactly one succeeds.
  virtual bool renameWithoutReplacing(const std::string& from, const std::string& to,
                                      bool& nameTaken, std::string& error) = 0;
  // Flushes the entries of `directory` (a rename into it) to stable storage.
  virtual bool syncDirectoryAt(const std::string& directory, std::string& error) = 0;
  // Makes `name` a directory, unless it is one already (true then too), and syncs the
  // directory it is in so that the new one outlasts a crash.
  virtual bool makeDirectory(const std::string& name, std::string& error) = 0;
  // The entries of `directory` but "." and "..", in no particular order; a name that goes
  // away while it is looked at is left out.
  virtual bool listDirectory(const std::string& directory, std::vector<DirectoryEntry>& entries,
                             std::string& error) = 0;
  // Opens `name` for appending: created when missing (0666 less the umask), never emptied,
  // never through a symbolic link, and only a regular file. Every append goes to the end of
  // the file as it is at that moment, so what other writers appended meanwhile is never
  // overwritten; for the same reason a failed append cuts nothing back.
  virtual std::unique_ptr<WritableFile> openForAppending(const std::string& name,
                                                         std::string& error) = 0;

  // Creates `name` as an ordinary file, emptying an existing one (a link to one is
  // followed): the line trace, and the simple file writing of the terminal's side in the
  // simulator, not the computer's received file. Anything else at the name (a FIFO, a
  // device, a directory) is refused, "NAME: not a regular file", and no open waits.
  virtual std::unique_ptr<WritableFile> create(const std::string& name, std::string& error) = 0;
  // Opens `name` for reading only; anything but a regular file (a directory, a FIFO, a
  // device) is refused, and the open itself never blocks (a FIFO without a writer would).
  // nullptr on failure, the reason in `error` ("NAME: not a regular file").
  virtual std::unique_ptr<ReadableFile> openForReading(const std::string& name,
                                                       std::string& error) = 0;
};

// A file system that hands every call to another: a test's or a check's version derives
// from it and overrides only the calls it changes.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}

  FileSystem& target() const { return target_; }

  bool inspect(const std::string& name, ExistingEntry& found, std::string& error) override {
    return target_.inspect(name, found, error);
  }
  std::unique_ptr<WritableFile> createNew(const std::string& name,
                                          std::optional<unsigned> permissions, bool& nameTaken,
                                          std::string& error) override {
    return target_.createNew(name, permissions, nameTaken, error);
  }
  bool rename(const std::string& from, const std::string& to, std::string& error) override {
    return target_.rename(from, to, error);
  }
  bool syncDirectory(std::string& error) override { return target_.syncDirectory(error); }
  bool remove(const std::string& name, std::string& error) override {
    return target_.remove(name, error);
  }
  bool renameWithoutReplacing(const std::string& from, const std::string& to, bool& nameTaken,
                              std::string& error) override {
    return target_.renameWithoutReplacing(from, to, nameTaken, error);
  }
  bool syncDirectoryAt(const std::string& directory, std::string& error) override {
    return target_.syncDirectoryAt(directory, error);
  }
  bool makeDirectory(const std::string& name, std::string& error) override {
    return target_.makeDirectory(name, error);
  }
  bool listDirectory(const std::string& directory, std::vector<DirectoryEntry>& entries,
                     std::string& error) override {
    return target_.listDirectory(directory, entries, error);
  }
  std::unique_ptr<WritableFile> openForAppending(const std::string& name,
                                                 std::string& error) override {
    return target_.openForAppending(name, error);
  }
  std::unique_ptr<WritableFile> create(const std::string& name, std::string& error) override {
    return target_.create(name, error);
  }
  std::unique_ptr<ReadableFile> openForReading(const std::string& name,
                                               std::string& error) override {
    return target_.openForReading(name, error);
  }

 private:
  FileSystem& target_;
};

// The real file system.
FileSystem& posixFileSystem();

// The real file system as a station holds to its folders, which other users may be able to
// change: the working folder is held by a descriptor from the call on, and every relative
// name is reached from it folder by folder (openat with O_NOFOLLOW | O_DIRECTORY), so that a
// folder replaced by a symbolic link is refused ("outbox/COM1: a symbolic link where a folder
// belongs; ...") instead of followed, and a link at the end of a name is not followed by a
// read either. Absolute names (a trace the administrator named) are as posixFileSystem()
// has them. nullptr, with the reason, when the current directory cannot be opened.
std::unique_ptr<FileSystem> confinedFileSystem(std::string& error);

}  // namespace paxlnk
