#pragma once

#include <string>

#include "web/status_snapshot.h"

namespace paxlnk::web {

// The snapshot in the Prometheus text exposition format (version 0.0.4), for /metrics. Every
// series a station can have is there from the start (at 0), so that rates and alerts see
// each one begin.
std::string metricsText(const StatusSnapshot& status);

}  // namespace paxlnk::web
