/*
 * Tries a single-call rename first, then a hard link plus removal of the old name, returning errno
 * values directly.
 */
#include "files/rename_without_replacing.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace paxlnk {

int renameWithoutReplacingAt(const char* from, const char* to) {
  return renameWithoutReplacingAt(AT_FDCWD, from, AT_FDCWD, to);
}

int renameWithoutReplacingAt(int fromDirectory, const char* from, int toDirectory, const char* to) {
  if (::renameat2(fromDirectory, from, toDirectory, to, RENAME_NOREPLACE) == 0) return 0;
  const int failure = errno;
  // EINVAL can have other causes too; the fallback's own errno then reaches the caller.
  if (failure == EINVAL || failure == ENOSYS) {
    return linkThenUnlink(fromDirectory, from, toDirectory, to);
  }
  return failure;
}

int linkThenUnlink(const char* from, const char* to) {
  return linkThenUnlink(AT_FDCWD, from, AT_FDCWD, to);
}

int linkThenUnlink(int fromDirectory, const char* from, int toDirectory, const char* to) {
  // Flag 0 links a symbolic link itself, not its target, just as a rename would move it.
  if (::linkat(fromDirectory, from, toDirectory, to, 0) != 0) return errno;
  if (::unlinkat(fromDirectory, from, 0) != 0) {
    // Saved now because the cleanup's unlinkat may overwrite errno.
    const int failure = errno;
    (void)::unlinkat(toDirectory, to, 0);
    return failure;
  }
  return 0;
}

}  // namespace paxlnk
