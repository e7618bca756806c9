#pragma once

#include <string>

#include "web/status_snapshot.h"

namespace paxlnk::web {

// The snapshot as /api/status serves it (and /events sends it): one JSON object, its fields
// as the manual lists them.
std::string statusJson(const StatusSnapshot& status);

// One arrival or failure as a JSON object (for /api/status and /api/arrivals alike).
std::string eventJson(const EventStatus& event, bool failure);

}  // namespace paxlnk::web
