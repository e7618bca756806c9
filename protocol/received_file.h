#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/link.h"
#include "protocol/transfer_outcome.h"

namespace paxlnk {

// The received file's name: the name bytes up to the first NUL, with any drive or
// directory part (up to the last ':', '\' or '/') removed.
std::string receivedFileName(std::string_view nameBytes);

// The file a receive stores its records in. The name the terminal announced can only ever
// name an ordinary file in the current directory, and an existing file of that name stays
// exactly as it was until the transfer is complete: the records go to a new part file beside
// it (NAME.part, or the first of NAME.part.1, NAME.part.2, ... that does not exist), which
// replaces NAME in one rename at the end. Killed at any moment, NAME is the old file or the
// new one, never half of either.
//
// A part file left by a transfer that failed holds records the terminal may no longer have,
// so a received file never replaces one: an announced name of that shape (NAME.part,
// NAME.part.N) is refused while a file of that name exists, before any record is
// acknowledged. Both sides then keep everything: the old records stay in their part file, and
// the terminal keeps the file it could not deliver, to be sent again once the user has moved
// the part file away. (Storing it under another name instead would leave it where nobody
// asked for it, after the terminal deleted its copy; refusing only at the final rename would
// first cost the whole transfer.) A name of that shape that does not exist is received as any
// other.
//
// Each step reports its failure in link.sink and keeps `outcome` up to date: the name,
// the part file, the records stored and whether NAME holds them.
class ReceivedFile {
 public:
  // Checks the name and creates the part file. nullptr when the name is refused (a name
  // that is empty, begins with a dot, holds a control byte, or already belongs to anything
  // but a regular file or a symbolic link; an existing part file; an existing file this user
  // may not write) or when no part file can be created.
  static std::unique_ptr<ReceivedFile> create(Link& link, std::string_view nameBytes,
                                              TransferOutcome& outcome);
  // A part file that holds no record is removed: nothing was stored.
  ~ReceivedFile();
  ReceivedFile(const ReceivedFile&) = delete;
  ReceivedFile& operator=(const ReceivedFile&) = delete;

  // One record with its line end, written whole or not at all.
  bool append(std::string_view line);
  // Makes the part file the received file, in this order: sync it, close it, rename it to
  // NAME, sync the directory. True only when every step succeeded; the terminal may delete
  // its copy once it is told so.
  bool keep();

 private:
  ReceivedFile(Link& link, TransferOutcome& outcome, std::unique_ptr<WritableFile> part);
  void closePart();

  Link& link_;
  TransferOutcome& outcome_;
  std::unique_ptr<WritableFile> part_;
  bool closed_ = false;
};

}  // namespace paxlnk
