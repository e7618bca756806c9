#pragma once

namespace paxlnk {

// The rename that never replaces, for the POSIX file system. Each gives 0 on success or the
// errno of the failure: EEXIST when `to` exists (as anything, a dangling symbolic link
// included), and then nothing has changed.

// renameat2 with RENAME_NOREPLACE; where the file system or the kernel lacks that flag
// (EINVAL, ENOSYS), linkThenUnlink.
int renameWithoutReplacingAt(const char* from, const char* to);
// The same with each name relative to a directory's descriptor (AT_FDCWD: the current one).
int renameWithoutReplacingAt(int fromDirectory, const char* from, int toDirectory, const char* to);

// link() cannot replace either, so it claims `to` in one step; unlink() then drops `from`.
// Should that fail, `to` is removed again, so the file never stays under both names.
int linkThenUnlink(const char* from, const char* to);
int linkThenUnlink(int fromDirectory, const char* from, int toDirectory, const char* to);

}  // namespace paxlnk
