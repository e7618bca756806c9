#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "files/file_system.h"

namespace paxlnk::sim {

// Files in memory, with the failures a real disk shows rarely and never on demand: a create
// or open that fails, an append that fails after N good ones (a full disk), a failing sync,
// a read error after N good reads, short reads. Every failure gives "NAME: reason", as the
// real file system does. It also keeps what a crash would leave: the bytes up to the last
// sync.
class FaultyFileSystem final : public FileSystem {
 public:
  FaultyFileSystem();
  ~FaultyFileSystem() override;

  void addFile(const std::string& name, std::string content);
  // Creating or opening this name fails with "Is a directory".
  void addDirectory(const std::string& name);
  std::optional<std::string> content(const std::string& name) const;
  // The bytes up to the last successful sync (empty when never synced).
  std::string syncedContent(const std::string& name) const;
  bool exists(const std::string& name) const { return files_.count(name) != 0; }

  void failCreate(std::string reason) { faults_->createFailure = std::move(reason); }
  void failOpen(std::string reason) { faults_->openFailure = std::move(reason); }
  void failAppendAfter(int goodAppends, std::string reason = "No space left on device");
  void failSync(std::string reason = "Input/output error") {
    faults_->syncFailure = std::move(reason);
  }
  void failReadAfter(int goodReads, std::string reason = "Input/output error");
  // Every read gives at most this many bytes.
  void limitReadSize(std::size_t most) { faults_->readLimit = most; }

  int appends() const { return faults_->appends; }
  int syncs() const { return faults_->syncs; }
  int reads() const { return faults_->reads; }
  // Handles created or opened and not yet closed or destroyed.
  int openHandles() const { return faults_->openHandles; }

  std::unique_ptr<WritableFile> create(const std::string& name, std::string& error) override;
  std::unique_ptr<ReadableFile> openForReading(const std::string& name,
                                               std::string& error) override;

  // Shared with the open handles, which may outlive a test's look at them.
  struct Faults {
    std::string createFailure;
    std::string openFailure;
    std::optional<int> goodAppendsLeft;
    std::string appendFailure;
    std::string syncFailure;
    std::optional<int> goodReadsLeft;
    std::string readFailure;
    std::size_t readLimit = SIZE_MAX;
    int appends = 0;
    int syncs = 0;
    int reads = 0;
    int openHandles = 0;
  };
  struct File {
    std::string content;
    std::size_t synced = 0;
  };

 private:
  std::map<std::string, std::shared_ptr<File>> files_;
  std::set<std::string> directories_;
  std::shared_ptr<Faults> faults_;
};

}  // namespace paxlnk::sim
