#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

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

// The files a transfer reads and writes, behind an interface so that tests can inject
// failures (disk full, a failing sync) that a real file system rarely shows on demand.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Creates `name` as an ordinary file, emptying an existing one. nullptr on failure, the
  // reason in `error` ("NAME: reason").
  virtual std::unique_ptr<WritableFile> create(const std::string& name, std::string& error) = 0;
  // Opens `name` for reading only; anything but a regular file (a directory, a FIFO, a
  // device) is refused, and the open itself never blocks (a FIFO without a writer would).
  // nullptr on failure, the reason in `error` ("NAME: not a regular file").
  virtual std::unique_ptr<ReadableFile> openForReading(const std::string& name,
                                                       std::string& error) = 0;
};

// The real file system.
FileSystem& posixFileSystem();

}  // namespace paxlnk
