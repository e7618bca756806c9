/*
 * Keeps a folder of files as a queue that survives a stop: add() puts an entry in, pending() lists
 * what waits, remove() takes one out, and open() first makes the folder and mends half-done pairs.
 * Each of the four holds the mutex for its whole run, disk syncs included, so none may call
 * another. pending() hands out copies, so a delivery can run without the lock.
 */
#include "site/arrival_spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#include "base/unique_fd.h"

namespace paxlnk {
namespace {

const std::string kJournalSuffix = ".json";

std::string osError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

std::string baseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A rename, link or unlink is sure to survive a power cut only once the folder itself is synced;
// syncing the file does not cover its name.
bool syncFolder(const std::string& folder, std::string& error) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid() || ::fsync(fd.get()) != 0) {
    error = osError(folder);
    return false;
  }
  return true;
}

// The whole of a small regular file (a journal line), never through a link.
bool readSmall(const std::string& path, std::string& content) {
  // O_NONBLOCK keeps the open from hanging on a FIFO; the check below then refuses anything but a
  // regular file of at most 65536 bytes.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 65536) {
    return false;
  }
  content.assign(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < content.size()) {
    const ssize_t n = ::read(fd.get(), content.data() + got, content.size() - got);
    if (n < 0 && errno == EINTR) continue;
    // A file that ends before the size fstat gave fails too, so a cut line is not taken for a
    // whole one.
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool writeSynced(const std::string& path, std::string_view content, std::string& error) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valid()) {
    error = osError(path);
    return false;
  }
  while (!content.empty()) {
    const ssize_t n = ::write(fd.get(), content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = osError(path);
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd.get()) != 0) {
    error = osError(path);
    return false;
  }
  return true;
}

// The path of the inbox file a journal line names ("path":"inbox/NAME"), or empty.
std::string inboxPathOf(const std::string& journal, const std::string& inboxName) {
  // A text search, not a JSON parse: the line must have no blank after the colon. The closing
  // quote keeps NAME from matching NAME2. The result is relative to the working directory.
  return journal.find("\"path\":\"inbox/" + inboxName + "\"") != std::string::npos
             ? "inbox/" + inboxName
             : std::string();
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

}  // namespace

bool ArrivalSpool::open(std::string& error) {
  std::lock_guard lock(mutex_);
  if (::mkdir(folder_.c_str(), 0755) != 0 && errno != EEXIST) {
    error = osError(folder_);
    return false;
  }
  struct stat st {};
  if (::lstat(folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = folder_ + " is not a folder";
    return false;
  }
  DirHandle dir(::opendir(folder_.c_str()));
  if (!dir) {
    error = osError(folder_);
    return false;
  }
  // Names are gathered first, since each decision below asks whether the partner exists, and the
  // loop changes the folder as it goes.
  std::set<std::string> names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  bool changed = false;
  for (const std::string& name : names) {
    if (name.ends_with(".tmp")) {
      // The right side of |= runs even when changed is already true; with || the later calls would
      // be skipped.
      changed |= ::unlink((folder_ + "/" + name).c_str()) == 0;
    } else if (name.ends_with(kJournalSuffix)) {
      const std::string inboxName = name.substr(0, name.size() - kJournalSuffix.size());
      if (names.count(inboxName) != 0) continue;
      std::string journal;
      if (!readSmall(folder_ + "/" + name, journal)) continue;
      const std::string inboxPath = inboxPathOf(journal, inboxName);
      if (!inboxPath.empty()) {
        // If the inbox file is gone, the link fails and the .json stays: pending() still lists the
        // entry, and its delivery ends as Unreadable.
        changed |= ::link(inboxPath.c_str(), (folder_ + "/" + inboxName).c_str()) == 0;
      }
    } else if (names.count(name + kJournalSuffix) == 0) {
      changed |= ::unlink((folder_ + "/" + name).c_str()) == 0;  // delivered already
    }
  }
  return !changed || syncFolder(folder_, error);
}

bool ArrivalSpool::add(const std::string& inboxPath, std::string_view journalLine,
                       std::string& error) {
  std::lock_guard lock(mutex_);
  const std::string name = baseName(inboxPath);
  const std::string journal = folder_ + "/" + name + kJournalSuffix;
  const std::string temporary = journal + ".tmp";
  if (!writeSynced(temporary, journalLine, error)) return false;
  if (::rename(temporary.c_str(), journal.c_str()) != 0) {
    error = osError(journal);
    return false;
  }
  // EEXIST passes, so adding the same name again works. After another error the .json stays
  // behind, and the next open() tries the link again.
  if (::link(inboxPath.c_str(), (folder_ + "/" + name).c_str()) != 0 && errno != EEXIST) {
    error = osError(inboxPath);
    return false;
  }
  return syncFolder(folder_, error);
}

// An empty list means that nothing waits only if error was left untouched; it is not cleared here.
std::vector<ArrivalSpool::Entry> ArrivalSpool::pending(std::string& error) {
  std::lock_guard lock(mutex_);
  std::vector<Entry> entries;
  DirHandle dir(::opendir(folder_.c_str()));
  if (!dir) {
    error = osError(folder_);
    return entries;
  }
  while (const dirent* found = ::readdir(dir.get())) {
    const std::string name = found->d_name;
    // A file called just .json would give an empty inbox name and make the folder itself the
    // content path.
    if (!name.ends_with(kJournalSuffix) || name.size() == kJournalSuffix.size()) continue;
    Entry entry;
    entry.inboxName = name.substr(0, name.size() - kJournalSuffix.size());
    entry.content = folder_ + "/" + entry.inboxName;
    if (!readSmall(folder_ + "/" + name, entry.journal)) continue;
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.inboxName < b.inboxName; });
  return entries;
}

bool ArrivalSpool::remove(const Entry& entry, std::string& error) {
  std::lock_guard lock(mutex_);
  // ENOENT passes, so a removal whose sync failed can be repeated.
  if (::unlink((folder_ + "/" + entry.inboxName + kJournalSuffix).c_str()) != 0 &&
      errno != ENOENT) {
    error = osError(entry.inboxName + kJournalSuffix);
    return false;
  }
  (void)::unlink(entry.content.c_str());  // a link left behind is tidied at the next start
  return syncFolder(folder_, error);
}

}  // namespace paxlnk
