#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/unique_fd.h"
#include "files/file_system.h"
#include "files/rename_without_replacing.h"

namespace paxlnk {
namespace {

std::string reason(const std::string& name) {
  return name + ": " + std::strerror(errno);
}

EntryType typeOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::RegularFile;
  if (S_ISLNK(mode)) return EntryType::Symlink;
  if (S_ISDIR(mode)) return EntryType::Directory;
  if (S_ISFIFO(mode)) return EntryType::Fifo;
  if (S_ISSOCK(mode)) return EntryType::Socket;
  return EntryType::Device;
}

constexpr unsigned kPermissionBits = 0777;

FileTime fileTime(const timespec& time) {
  return FileTime(std::chrono::duration_cast<FileTime::duration>(
      std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec)));
}

// The directory `name` is in: "." for a name without one.
// For a file opened with O_NONBLOCK, so that a FIFO of its name could not make the open wait:
// true when it is a regular file, which is then made blocking again; otherwise `error` says
// why.
bool regularAndBlocking(int fd, const std::string& name, std::string& error) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    error = reason(name);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    error = name + ": not a regular file";
    return false;
  }
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    error = reason(name);
    return false;
  }
  return true;
}

std::string directoryOf(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

bool syncDirectoryNamed(const std::string& directory, const std::string& shownAs,
                        std::string& error);

// How a failed append leaves the file.
enum class TornAppend {
  CutBack,  // the part of it that made it is cut off: the file holds whole records only
  Kept,     // left as it is: other writers may have appended after it (O_APPEND)
};

class PosixWritableFile final : public WritableFile {
 public:
  PosixWritableFile(int fd, std::string name, TornAppend torn = TornAppend::CutBack)
      : fd_(fd), name_(std::move(name)), torn_(torn) {}
  ~PosixWritableFile() override { close(); }

  bool append(std::string_view bytes) override {
    if (fd_ < 0) return fail("file is closed");
    const std::string_view whole = bytes;
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        error_ = reason(name_);
        // A record is in the file whole or not at all: cut off the part that made it.
        if (torn_ == TornAppend::CutBack && bytes.size() < whole.size()) {
          (void)::ftruncate(fd_, size_);
          (void)::lseek(fd_, size_, SEEK_SET);
        }
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    size_ += static_cast<off_t>(whole.size());
    return true;
  }

  bool sync() override {
    if (fd_ < 0) return fail("file is closed");
    if (::fsync(fd_) != 0) {
      error_ = reason(name_);
      return false;
    }
    return true;
  }

  bool close() override {
    if (fd_ < 0) return true;
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
      error_ = reason(name_);
      return false;
    }
    return true;
  }

  const std::string& error() const override { return error_; }

 private:
  bool fail(const char* what) {
    error_ = name_ + ": " + what;
    return false;
  }

  int fd_;
  std::string name_;
  TornAppend torn_;
  std::string error_;
  off_t size_ = 0;  // the bytes of the whole records written so far
};

class PosixReadableFile final : public ReadableFile {
 public:
  PosixReadableFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~PosixReadableFile() override { ::close(fd_); }

  long read(std::size_t count, std::string& out) override {
    out.resize(count);
    const ssize_t n = ::read(fd_, out.data(), count);
    if (n >= 0) {
      out.resize(static_cast<std::size_t>(n));
      return static_cast<long>(n);
    }
    out.clear();
    if (errno == EINTR) return kReadInterrupted;
    error_ = reason(name_);
    return -1;
  }

  bool rewind() override {
    if (::lseek(fd_, 0, SEEK_SET) == 0) return true;
    error_ = reason(name_);
    return false;
  }

  const std::string& error() const override { return error_; }

 private:
  int fd_;
  std::string name_;
  std::string error_;
};

class PosixFileSystem final : public FileSystem {
 public:
  bool inspect(const std::string& name, ExistingEntry& found, std::string& error) override {
    found = ExistingEntry{};
    struct stat status {};
    if (::lstat(name.c_str(), &status) != 0) {
      if (errno == ENOENT) return true;
      error = reason(name);
      return false;
    }
    found.type = typeOf(status.st_mode);
    if (found.type != EntryType::RegularFile) return true;
    // Opened, not written: the open says whether this user may write it (permissions, a
    // read-only file system, a program running from it). O_NONBLOCK: should the name have
    // become a FIFO meanwhile, the open does not wait for a reader.
    UniqueFd fd(::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0) {
      error = reason(name);
      return false;
    }
    found.type = typeOf(status.st_mode);
    found.permissions = static_cast<unsigned>(status.st_mode) & kPermissionBits;
    return true;
  }

  std::unique_ptr<WritableFile> createNew(const std::string& name,
                                          std::optional<unsigned> permissions, bool& nameTaken,
                                          std::string& error) override {
    nameTaken = false;
    UniqueFd fd(::open(name.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                       permissions.value_or(0666)));
    if (fd.get() < 0) {
      nameTaken = errno == EEXIST;
      error = reason(name);
      return nullptr;
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
      error = reason(name);
      return nullptr;
    }
    if (!S_ISREG(status.st_mode)) {
      error = name + ": not a regular file";
      return nullptr;
    }
    // The umask applies to a new file's mode; the bits of a file it replaces do not change.
    if (permissions && ::fchmod(fd.get(), *permissions) != 0) {
      error = reason(name);
      (void)::unlink(name.c_str());
      return nullptr;
    }
    return std::make_unique<PosixWritableFile>(fd.release(), name);
  }

  bool rename(const std::string& from, const std::string& to, std::string& error) override {
    if (::rename(from.c_str(), to.c_str()) != 0) {
      error = reason(from + " to " + to);
      return false;
    }
    return true;
  }

  bool syncDirectory(std::string& error) override {
    return syncDirectoryNamed(".", "the current directory", error);
  }

  bool remove(const std::string& name, std::string& error) override {
    if (::unlink(name.c_str()) != 0) {
      error = reason(name);
      return false;
    }
    return true;
  }

  bool renameWithoutReplacing(const std::string& from, const std::string& to, bool& nameTaken,
                              std::string& error) override {
    const int failure = renameWithoutReplacingAt(from.c_str(), to.c_str());
    nameTaken = failure == EEXIST;
    if (failure == 0) return true;
    errno = failure;
    error = reason(from + " to " + to);
    return false;
  }

  bool syncDirectoryAt(const std::string& directory, std::string& error) override {
    return syncDirectoryNamed(directory, directory, error);
  }

  bool makeDirectory(const std::string& name, std::string& error) override {
    if (::mkdir(name.c_str(), 0777) == 0) return syncDirectoryAt(directoryOf(name), error);
    if (errno != EEXIST) {
      error = reason(name);
      return false;
    }
    struct stat status {};
    if (::stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return true;
    error = name + ": exists and is not a directory";
    return false;
  }

  bool listDirectory(const std::string& directory, std::vector<DirectoryEntry>& entries,
                     std::string& error) override {
    entries.clear();
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* stream = fd < 0 ? nullptr : ::fdopendir(fd);
    if (stream == nullptr) {
      error = reason(directory);
      if (fd >= 0) ::close(fd);
      return false;
    }
    for (;;) {
      errno = 0;
      const dirent* found = ::readdir(stream);
      if (found == nullptr) break;
      const std::string name = found->d_name;
      if (name == "." || name == "..") continue;
      struct stat status {};
      if (::fstatat(fd, found->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;  // gone since readdir saw it
        error = reason(directory + "/" + name);
        ::closedir(stream);
        return false;
      }
      entries.push_back({name, typeOf(status.st_mode), static_cast<long long>(status.st_size),
                         fileTime(status.st_mtim), fileTime(status.st_ctim)});
    }
    const int failure = errno;
    ::closedir(stream);
    if (failure != 0) {
      errno = failure;
      error = reason(directory);
      return false;
    }
    return true;
  }

  std::unique_ptr<WritableFile> openForAppending(const std::string& name,
                                                 std::string& error) override {
    // O_NONBLOCK only for the open, as for reading: a FIFO of that name is refused at once.
    UniqueFd fd(::open(name.c_str(),
                       O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
      error = reason(name);
      return nullptr;
    }
    if (!regularAndBlocking(fd.get(), name, error)) return nullptr;
    return std::make_unique<PosixWritableFile>(fd.release(), name, TornAppend::Kept);
  }

  std::unique_ptr<WritableFile> create(const std::string& name, std::string& error) override {
    if (name.empty()) {
      error = "received file: the terminal sent an empty file name";
      return nullptr;
    }
    // Something that is there and is not a regular file is refused without being opened: a
    // FIFO's open for writing waits for a reader, a device's open is the device's business.
    // A link to a regular file is followed (the user named it).
    struct stat status {};
    if (::stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
      error = name + ": not a regular file";
      return nullptr;
    }
    // Should the name change after that look, the open still does not wait nor take a
    // controlling terminal, and fstat refuses what it found; only then is the file emptied.
    UniqueFd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
      error = reason(name);
      return nullptr;
    }
    if (!regularAndBlocking(fd.get(), name, error)) return nullptr;
    if (::ftruncate(fd.get(), 0) != 0) {
      error = reason(name);
      return nullptr;
    }
    return std::make_unique<PosixWritableFile>(fd.release(), name);
  }

  std::unique_ptr<ReadableFile> openForReading(const std::string& name,
                                               std::string& error) override {
    // O_NONBLOCK only for the open: with it a FIFO without a writer opens at once, and is
    // then refused like every other file that is not regular.
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      error = reason(name);
      return nullptr;
    }
    auto file = std::make_unique<PosixReadableFile>(fd, name);
    if (!regularAndBlocking(fd, name, error)) return nullptr;
    return file;
  }
};

bool syncDirectoryNamed(const std::string& directory, const std::string& shownAs,
                        std::string& error) {
  UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) {
    error = reason(shownAs);
    return false;
  }
  return true;
}

}  // namespace

FileSystem& posixFileSystem() {
  static PosixFileSystem fileSystem;
  return fileSystem;
}

}  // namespace paxlnk
