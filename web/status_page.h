#pragma once

#include <string>

#include "web/status_snapshot.h"

namespace paxlnk::web {

// The status page for `status`, whole: it reads right with scripts off (and refreshes itself
// every few seconds then); with them, page.js keeps it live from /events. It loads nothing
// but the station's own /page.css and /page.js.
std::string statusPage(const StatusSnapshot& status);

// `text` escaped for HTML, in text and in quoted attributes alike.
std::string htmlText(const std::string& text);

// "1,234,567".
std::string groupedNumber(long n);

// Seconds as a time left: "42 s", "3:05", "1:02:03".
std::string durationText(long seconds);

}  // namespace paxlnk::web
