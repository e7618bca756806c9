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

// Where a receive keeps its records until the transfer is complete, and how they take their
// place then: a small strategy, so that RECEIVE and a station share everything else a
// received file guarantees (the name confined and refused, every record written whole, the
// records synced and in place before the EOT's ACK, a failed transfer's records kept in its
// part file).
class ReceivedFilePlacement {
 public:
  // How a placement ended.
  enum class Placed {
    Done,       // in place, and what holds it synced
    NotMoved,   // still in the part file, which holds every record
    NotSynced,  // in place (`placedName`), but what holds it could not be synced
  };

  virtual ~ReceivedFilePlacement() = default;
  // Checks the name the terminal announced (`nameBytes`, the name field as received) and
  // creates a new part file for it, touching no existing file. nullptr when the name is
  // refused or no part file can be created, the reason on link.events; otherwise `name` is
  // the name as kept and `partName` where the part file is.
  virtual std::unique_ptr<WritableFile> createPart(Link& link, std::string_view nameBytes,
                                                   std::string& name, std::string& partName) = 0;
  // Puts the synced and closed part file in its place for `name`. `placedName`: where it is
  // then (set for Done and NotSynced); `error`: the reason, for the other outcomes.
  virtual Placed place(Link& link, const std::string& partName, const std::string& name,
                       std::string& placedName, std::string& error) = 0;
};

// RECEIVE's placement. The name the terminal announced can only ever name an ordinary file
// in the current directory, and an existing file of that name stays exactly as it was until
// the transfer is complete: the records go to a new part file beside it (NAME.part, or the
// first of NAME.part.1, NAME.part.2, ... that does not exist), which replaces NAME in one
// rename at the end, and the directory is synced. Killed at any moment, NAME is the old file
// or the new one, never half of either.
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
// The name is refused when it is empty, begins with a dot, holds a control byte, or already
// belongs to anything but a regular file or a symbolic link; so is an existing file this user
// may not write.
ReceivedFilePlacement& placementInCurrentDirectory();

// The file a receive stores its records in, in the part file its placement gives, until
// keep() puts it in place. Each step reports its failure in link.events and keeps `outcome` up
// to date: the name, the part file, the records stored and whether the name holds them.
class ReceivedFile {
 public:
  // Checks the name and creates the part file, as `placement` does it. nullptr when the name
  // is refused or no part file can be created.
  static std::unique_ptr<ReceivedFile> create(
      Link& link, std::string_view nameBytes, TransferOutcome& outcome,
      ReceivedFilePlacement& placement = placementInCurrentDirectory());
  // A part file that holds no record is removed: nothing was stored.
  ~ReceivedFile();
  ReceivedFile(const ReceivedFile&) = delete;
  ReceivedFile& operator=(const ReceivedFile&) = delete;

  // One record with its line end, written whole or not at all.
  bool append(std::string_view line);
  // Makes the part file the received file, in this order: sync it, close it, put it in place
  // (RECEIVE: rename it to NAME, sync the directory). True only when every step succeeded;
  // the terminal may delete its copy once it is told so. outcome.fileName is then where the
  // file is.
  bool keep();

 private:
  ReceivedFile(Link& link, TransferOutcome& outcome, ReceivedFilePlacement& placement,
               std::unique_ptr<WritableFile> part);
  void closePart();

  Link& link_;
  TransferOutcome& outcome_;
  ReceivedFilePlacement& placement_;
  std::unique_ptr<WritableFile> part_;
  bool closed_ = false;
};

}  // namespace paxlnk
