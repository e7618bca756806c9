#pragma once

#include <string>

#include "station/station_model.h"
#include "web/status_snapshot.h"

namespace paxlnk::web {

// One station's snapshot at `now`, read from its model the way its dashboard reads it: a
// copy of each row and of the tally, the locks held only to copy.
StatusSnapshot stationStatus(const StationModel& model, WallTime now, const std::string& version);

// The inbox name of an arrival's path ("inbox/NAME" gives "NAME"); empty for any other path.
std::string inboxName(const std::string& path);

// `bytes` percent-encoded for a URL's path segment: every byte but A-Z a-z 0-9 - . _ ~.
std::string percentEncoded(const std::string& bytes);

}  // namespace paxlnk::web
