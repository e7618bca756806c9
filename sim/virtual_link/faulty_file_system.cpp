#include "sim/virtual_link/faulty_file_system.h"

#include <algorithm>

namespace paxlnk::sim {

namespace {

using Faults = FaultyFileSystem::Faults;
using File = FaultyFileSystem::File;

// Takes one from a countdown of good operations; true when this one is to fail.
bool failsNow(std::optional<int>& goodLeft) {
  if (!goodLeft) return false;
  if (*goodLeft == 0) return true;
  --*goodLeft;
  return false;
}

class MemoryWritableFile final : public WritableFile {
 public:
  MemoryWritableFile(std::string name, std::shared_ptr<File> file, std::shared_ptr<Faults> faults)
      : name_(std::move(name)), file_(std::move(file)), faults_(std::move(faults)) {
    ++faults_->openHandles;
  }
  ~MemoryWritableFile() override { close(); }

  bool append(std::string_view bytes) override {
    if (!open_) return fail("file is closed");
    ++faults_->appends;
    if (failsNow(faults_->goodAppendsLeft)) return fail(faults_->appendFailure);
    file_->content += bytes;
    return true;
  }
  bool sync() override {
    if (!open_) return fail("file is closed");
    ++faults_->syncs;
    if (!faults_->syncFailure.empty()) return fail(faults_->syncFailure);
    file_->synced = file_->content.size();
    return true;
  }
  bool close() override {
    if (open_) --faults_->openHandles;
    open_ = false;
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
    const std::size_t left = file_->content.size() - position_;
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

void FaultyFileSystem::addFile(const std::string& name, std::string content) {
  auto file = std::make_shared<File>();
  file->content = std::move(content);
  file->synced = file->content.size();
  files_[name] = std::move(file);
}

void FaultyFileSystem::addDirectory(const std::string& name) {
  directories_.insert(name);
}

std::optional<std::string> FaultyFileSystem::content(const std::string& name) const {
  auto found = files_.find(name);
  if (found == files_.end()) return std::nullopt;
  return found->second->content;
}

std::string FaultyFileSystem::syncedContent(const std::string& name) const {
  auto found = files_.find(name);
  if (found == files_.end()) return {};
  return found->second->content.substr(0, found->second->synced);
}

void FaultyFileSystem::failAppendAfter(int goodAppends, std::string reason) {
  faults_->goodAppendsLeft = goodAppends;
  faults_->appendFailure = std::move(reason);
}

void FaultyFileSystem::failReadAfter(int goodReads, std::string reason) {
  faults_->goodReadsLeft = goodReads;
  faults_->readFailure = std::move(reason);
}

std::unique_ptr<WritableFile> FaultyFileSystem::create(const std::string& name,
                                                       std::string& error) {
  if (directories_.count(name) != 0) {
    error = name + ": Is a directory";
    return nullptr;
  }
  if (!faults_->createFailure.empty()) {
    error = name + ": " + faults_->createFailure;
    return nullptr;
  }
  auto file = std::make_shared<File>();  // an existing file is emptied
  files_[name] = file;
  return std::make_unique<MemoryWritableFile>(name, std::move(file), faults_);
}

std::unique_ptr<ReadableFile> FaultyFileSystem::openForReading(const std::string& name,
                                                               std::string& error) {
  auto found = files_.find(name);
  if (directories_.count(name) != 0) {
    error = name + ": Is a directory";
    return nullptr;
  }
  if (!faults_->openFailure.empty()) {
    error = name + ": " + faults_->openFailure;
    return nullptr;
  }
  if (found == files_.end()) {
    error = name + ": No such file or directory";
    return nullptr;
  }
  return std::make_unique<MemoryReadableFile>(name, found->second, faults_);
}

}  // namespace paxlnk::sim
