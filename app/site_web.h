#pragma once

#include <string>

namespace paxlnk {

// The variables that ask `paxlnk SITE` for the site's status page, and the file of its token.
inline constexpr const char* kSiteHttpVariable = "PAXLNK_SITE_HTTP";
inline constexpr const char* kSiteHttpTokenVariable = "PAXLNK_SITE_HTTP_TOKEN_FILE";

// `paxlnk SITE` with PAXLNK_SITE_HTTP set: the station's status page, JSON API and metrics
// for the whole site, read from the store `conninfo` names (every station's ports, as
// "north:COM3", today's arrivals), until SIGTERM or SIGINT. The address and token rules are
// the station's (a non-loopback address only with a token). Returns the exit status.
int serveSiteWeb(const std::string& conninfo, const std::string& address);

}  // namespace paxlnk
