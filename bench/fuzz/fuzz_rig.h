#pragma once

#include <memory>
#include <string>

#include "app/screen_listener.h"
#include "files/file_system.h"
#include "protocol/error_log.h"
#include "protocol/link.h"
#include "protocol/text_trace.h"
#include "serial/port_services.h"
#include "sim/virtual_link/scripted_keyboard.h"
#include "sim/virtual_link/virtual_clock.h"
#include "sim/virtual_link/virtual_link.h"
#include "support/watched_services.h"
#include "ui/console.h"

namespace paxlnk::fuzz {

// Ends the fuzzing run with a report libFuzzer keeps the input for.
[[noreturn]] void fail(const std::string& what);

// The real file system, with a check that no name handed to it could reach outside the
// current directory.
class CheckedFileSystem final : public FileSystemWrapper {
 public:
  CheckedFileSystem() : FileSystemWrapper(posixFileSystem()) {}

  bool inspect(const std::string& name, ExistingEntry& found, std::string& error) override;
  std::unique_ptr<WritableFile> createNew(const std::string& name,
                                          std::optional<unsigned> permissions, bool& nameTaken,
                                          std::string& error) override;
  bool rename(const std::string& from, const std::string& to, std::string& error) override;
  bool remove(const std::string& name, std::string& error) override;
  std::unique_ptr<WritableFile> create(const std::string& name, std::string& error) override;
  bool renameWithoutReplacing(const std::string& from, const std::string& to, bool& nameTaken,
                              std::string& error) override;
  bool syncDirectoryAt(const std::string& directory, std::string& error) override;
  bool makeDirectory(const std::string& name, std::string& error) override;
  bool listDirectory(const std::string& directory, std::vector<DirectoryEntry>& entries,
                     std::string& error) override;
  std::unique_ptr<WritableFile> openForAppending(const std::string& name,
                                                 std::string& error) override;
};

// A trace file whose text goes nowhere.
class DiscardedText final : public WritableFile {
 public:
  bool append(std::string_view) override { return true; }
  bool sync() override { return true; }
  bool close() override { return true; }
  const std::string& error() const override { return error_; }

 private:
  std::string error_;
};

// A fresh working directory for one input, /tmp/paxlnk-fuzz-XXXXXX/cwd, made the current
// directory. The destructor checks that the transfer created nothing but plain files directly
// in it and nothing beside it, then removes both directories and goes back.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

 private:
  std::string parent_;
  std::string cwd_;
  std::string previous_;
};

// One simulated transfer's services: the real serial services over the virtual line (port 0
// at 115200 bit/s, 4096-byte queues, no transcript), watched for their timer slots, a scripted
// keyboard, the screen model, the checked file system.
struct FuzzRig {
  FuzzRig();
  // The terminal leaves first: the port's closing hands nothing more to it.
  ~FuzzRig() { line.detachTerminal(); }
  FuzzRig(const FuzzRig&) = delete;
  FuzzRig& operator=(const FuzzRig&) = delete;

  // Fails when the link's countdown slot is still in use or was ever started twice, or when
  // the run took longer in virtual time than `limit`.
  void checkAfterRun(sim::Micros limit) const;

  sim::VirtualClock clock;
  sim::VirtualLink line{clock};
  sim::ScriptedKeyboard keyboard{clock};
  PortServices services{line, line.lineClock()};
  testing::WatchedServices serial{services};
  Console console;
  CheckedFileSystem files;
  ErrorLog errors;
  // Traced, so that every description of what the line carried is made from fuzzed bytes.
  TextTrace trace{std::make_unique<DiscardedText>(), [this] { return clock.now(); }};
  ScreenListener screen{console, serial, errors, &trace};
  Link link{serial, keyboard, files, trace, screen};
};

// The longest any read or reply wait may take: ten seconds of ticks, and the tick it started
// in.
inline constexpr sim::Micros kLongestWait = 10'100'000;

}  // namespace paxlnk::fuzz
