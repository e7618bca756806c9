/*
 * Connects a receive transfer to the inbox: it checks the announced name, opens a part file for
 * the records, and later moves that file into place. Both steps use the same acceptance time and
 * port, so sizingAccepted() must come before createPart() and not again until place() is done.
 */
#include "station/arrival_placement.h"

#include "protocol/error_log.h"
#include "station/arrival_file.h"
#include "station/arrival_name.h"

namespace paxlnk {
namespace {

constexpr std::string_view kCannot = "cannot create the received file";

}  // namespace

std::unique_ptr<WritableFile> ArrivalPlacement::createPart(Link& link, std::string_view nameBytes,
                                                           std::string& name,
                                                           std::string& partName) {
  const KeptName kept = keepAnnouncedName(nameBytes);
  if (!kept.refusal.empty()) {
    logError(link.events, kCannot, kept.refusal);
    return nullptr;
  }
  name = kept.name;
  std::string error;
  std::unique_ptr<WritableFile> part =
      createArrivalPart(link.files, accepted_, port_, name, partName, error);
  if (!part) logError(link.events, kCannot, error);
  return part;
}

ReceivedFilePlacement::Placed ArrivalPlacement::place(Link& link, const std::string& partName,
                                                      const std::string& name,
                                                      std::string& placedName, std::string& error) {
  std::string placed;
  if (placeArrival(link.files, partName, accepted_, port_, name, placed, error)) {
    placedName = placed;
    if (placedObserver_) placedObserver_(placed);
    return Placed::Done;
  }
  // A path set despite the failure means the file was already moved and only the sync is in doubt.
  // The observer is not told in that case.
  if (placed.empty()) return Placed::NotMoved;
  placedName = placed;
  return Placed::NotSynced;
}

}  // namespace paxlnk
