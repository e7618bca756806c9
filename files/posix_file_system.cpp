#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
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

// What a linked folder is told as, where the file system holds to its folders.
std::string linkedFolder(const std::string& path) {
  return path +
         ": a symbolic link where a folder belongs; it is not followed (the station's folders "
         "are its own)";
}

// Where a name is: the directory it is in (a descriptor of it, or AT_FDCWD) and its last
// component.
struct Location {
  UniqueFd held;
  int directory = AT_FDCWD;
  std::string leaf;
};

class PosixFileSystem final : public FileSystem {
 public:
  PosixFileSystem() = default;
  // Holds to the folder `base` is open on: see confinedFileSystem().
  explicit PosixFileSystem(UniqueFd base) : base_(std::move(base)) {}

  bool inspect(const std::string& name, ExistingEntry& found, std::string& error) override {
    found = ExistingEntry{};
    const std::optional<Location> at = locate(name, error);
    if (!at) return errno == ENOENT;  // a folder on the way missing: so is the name
    struct stat status {};
    if (::fstatat(at->directory, at->leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return true;
      error = reason(name);
      return false;
    }
    found.type = typeOf(status.st_mode);
    if (found.type != EntryType::RegularFile) return true;
    // Opened, not written: the open says whether this user may write it (permissions, a
    // read-only file system, a program running from it). O_NONBLOCK: should the name have
    // become a FIFO meanwhile, the open does not wait for a reader.
    UniqueFd fd(
        ::openat(at->directory, at->leaf.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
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
    const std::optional<Location> at = locate(name, error);
    if (!at) return nullptr;
    UniqueFd fd(::openat(at->directory, at->leaf.c_str(),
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
      (void)::unlinkat(at->directory, at->leaf.c_str(), 0);
      return nullptr;
    }
    return std::make_unique<PosixWritableFile>(fd.release(), name);
  }

  bool rename(const std::string& from, const std::string& to, std::string& error) override {
    const std::optional<Location> source = locate(from, error);
    const std::optional<Location> target = source ? locate(to, error) : std::nullopt;
    if (!target) return false;
    if (::renameat(source->directory, source->leaf.c_str(), target->directory,
                   target->leaf.c_str()) != 0) {
      error = reason(from + " to " + to);
      return false;
    }
    return true;
  }

  bool syncDirectory(std::string& error) override {
    return syncDirectoryNamed(".", "the current directory", error);
  }

  bool remove(const std::string& name, std::string& error) override {
    const std::optional<Location> at = locate(name, error);
    if (!at) return false;
    if (::unlinkat(at->directory, at->leaf.c_str(), 0) != 0) {
      error = reason(name);
      return false;
    }
    return true;
  }

  bool renameWithoutReplacing(const std::string& from, const std::string& to, bool& nameTaken,
                              std::string& error) override {
    nameTaken = false;
    const std::optional<Location> source = locate(from, error);
    const std::optional<Location> target = source ? locate(to, error) : std::nullopt;
    if (!target) return false;
    const int failure = renameWithoutReplacingAt(source->directory, source->leaf.c_str(),
                                                 target->directory, target->leaf.c_str());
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
    const std::optional<Location> at = locate(name, error);
    if (!at) return false;
    if (::mkdirat(at->directory, at->leaf.c_str(), 0777) == 0) {
      return syncDirectoryAt(directoryOf(name), error);
    }
    if (errno != EEXIST) {
      error = reason(name);
      return false;
    }
    struct stat status {};
    const int follow = holdsToFolders(name) ? AT_SYMLINK_NOFOLLOW : 0;
    if (::fstatat(at->directory, at->leaf.c_str(), &status, follow) == 0) {
      if (S_ISDIR(status.st_mode)) return true;
      if (S_ISLNK(status.st_mode)) {
        error = linkedFolder(name);
        return false;
      }
    }
    error = name + ": exists and is not a directory";
    return false;
  }

  bool listDirectory(const std::string& directory, std::vector<DirectoryEntry>& entries,
                     std::string& error) override {
    entries.clear();
    UniqueFd opened = openDirectory(directory, error);
    if (!opened.valid()) return false;
    const int fd = opened.get();
    DIR* stream = ::fdopendir(fd);
    if (stream == nullptr) {
      error = reason(directory);
      return false;
    }
    (void)opened.release();  // the stream owns it now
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
    const std::optional<Location> at = locate(name, error);
    if (!at) return nullptr;
    // O_NONBLOCK only for the open, as for reading: a FIFO of that name is refused at once.
    UniqueFd fd(::openat(at->directory, at->leaf.c_str(),
                         O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                         0666));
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
    const std::optional<Location> at = locate(name, error);
    if (!at) return nullptr;
    // Something that is there and is not a regular file is refused without being opened: a
    // FIFO's open for writing waits for a reader, a device's open is the device's business.
    // A link to a regular file is followed (the user named it).
    struct stat status {};
    if (::fstatat(at->directory, at->leaf.c_str(), &status, 0) == 0 && !S_ISREG(status.st_mode)) {
      error = name + ": not a regular file";
      return nullptr;
    }
    // Should the name change after that look, the open still does not wait nor take a
    // controlling terminal, and fstat refuses what it found; only then is the file emptied.
    UniqueFd fd(::openat(at->directory, at->leaf.c_str(),
                         O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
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
    const std::optional<Location> at = locate(name, error);
    if (!at) return nullptr;
    // O_NONBLOCK only for the open: with it a FIFO without a writer opens at once, and is
    // then refused like every other file that is not regular. Within the station's folders
    // a link is not followed either.
    const int noFollow = holdsToFolders(name) ? O_NOFOLLOW : 0;
    int fd =
        ::openat(at->directory, at->leaf.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | noFollow);
    if (fd < 0) {
      error = errno == ELOOP && noFollow != 0 ? name + ": a symbolic link; it is not followed"
                                              : reason(name);
      return nullptr;
    }
    auto file = std::make_unique<PosixReadableFile>(fd, name);
    if (!regularAndBlocking(fd, name, error)) return nullptr;
    return file;
  }

 private:
  // Whether `name` is one this file system holds to its folders for: a relative name, on the
  // file system of a working folder held open.
  bool holdsToFolders(const std::string& name) const {
    return base_.valid() && !name.empty() && name.front() != '/';
  }

  // The directory `name` is in, opened folder by folder from the working folder's descriptor
  // without following a link; a name this file system does not hold to is left to the OS as
  // it stands.
  std::optional<Location> locate(const std::string& name, std::string& error) const {
    Location at;
    if (!holdsToFolders(name)) {
      at.leaf = name;
      return at;
    }
    at.directory = base_.get();
    std::size_t begin = 0;
    for (std::size_t slash = name.find('/'); slash != std::string::npos;
         begin = slash + 1, slash = name.find('/', begin)) {
      const std::string part = name.substr(begin, slash - begin);
      if (part.empty() || part == ".") continue;
      UniqueFd next = openFolder(at.directory, part, name.substr(0, slash), error);
      if (!next.valid()) return std::nullopt;
      at.held = std::move(next);
      at.directory = at.held.get();
    }
    at.leaf = name.substr(begin);
    if (at.leaf.empty()) at.leaf.push_back('.');  // (not = ".": GCC 12 warns falsely of an overlap)
    return at;
  }

  // The folder `part` of `directory` (`shownAs` in the reasons), never through a link.
  static UniqueFd openFolder(int directory, const std::string& part, const std::string& shownAs,
                             std::string& error) {
    UniqueFd fd(::openat(directory, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.valid()) return fd;
    const int failure = errno;
    struct stat status {};
    if ((failure == ELOOP || failure == ENOTDIR) &&
        ::fstatat(directory, part.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(status.st_mode)) {
      error = linkedFolder(shownAs);
    } else {
      errno = failure;
      error = reason(shownAs);
    }
    errno = failure;  // for the caller that tells a missing folder from the rest
    return {};
  }

  UniqueFd openDirectory(const std::string& directory, std::string& error) const {
    if (!holdsToFolders(directory)) {
      UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!fd.valid()) error = reason(directory);
      return fd;
    }
    const std::optional<Location> at = locate(directory, error);
    if (!at) return {};
    return openFolder(at->directory, at->leaf, directory, error);
  }

  bool syncDirectoryNamed(const std::string& directory, const std::string& shownAs,
                          std::string& error) const {
    std::string why;
    UniqueFd fd = openDirectory(directory, why);
    if (!fd.valid()) {
      error = holdsToFolders(directory) ? why : reason(shownAs);
      return false;
    }
    if (::fsync(fd.get()) != 0) {
      error = reason(shownAs);
      return false;
    }
    return true;
  }

  UniqueFd base_;  // the working folder, when this file system holds to its folders
};

}  // namespace

FileSystem& posixFileSystem() {
  static PosixFileSystem fileSystem;
  return fileSystem;
}

std::unique_ptr<FileSystem> confinedFileSystem(std::string& error) {
  UniqueFd base(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!base.valid()) {
    error = reason("the current directory");
    return nullptr;
  }
  return std::make_unique<PosixFileSystem>(std::move(base));
}

}  // namespace paxlnk
