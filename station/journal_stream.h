#pragma once

#include <sys/stat.h>

namespace paxlnk {

// Whether `journalStream` (JOURNAL_STREAM, "DEVICE:INODE" in decimal, which systemd sets for a
// service whose stdout or stderr it connects to the journal; systemd.exec(5)) names the file
// `output` is: then that output is the journal's stream, not a file or pipe it was redirected
// to since. Null or malformed: false.
bool isJournalStream(const char* journalStream, const struct stat& output);

// The same test for this process's stdout.
bool stdoutIsJournal();

}  // namespace paxlnk
