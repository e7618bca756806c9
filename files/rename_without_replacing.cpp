/*
 * Moves a file to a name that must still be free: one kernel call where its flag is supported,
 * otherwise a link followed by an unlink.
 */
#include "files/rename_without_replacing.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace paxlnk {

int renameWithoutReplacingAt(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  const int failure = errno;
  if (failure == EINVAL || failure == ENOSYS) return linkThenUnlink(from, to);
  return failure;
}

int linkThenUnlink(const char* from, const char* to) {
  if (::link(from, to) != 0) return errno;
  if (::unlink(from) != 0) {
    // Saved first, since the next unlink may overwrite errno.
    const int failure = errno;
    (void)::unlink(to);
    return failure;
  }
  return 0;
}

}  // namespace paxlnk
