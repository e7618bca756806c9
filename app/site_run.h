#pragma once

#include <string>
#include <vector>

namespace paxlnk {

// Whether `words` are a SITE command (SITE first, in any case).
bool isSiteCommand(const std::vector<std::string>& words);

// `paxlnk SITE ...` for the office, on the store PAXLNK_SITE names:
//   SITE                           every station and port, one line each (on a terminal,
//                                  redrawn every few seconds until Ctrl-C)
//   SITE SEND FILE [STATION[:PORT]]  queues FILE in the store's outbox (its format from
//                                  FILE.format beside it, else measured, as outbox/ reads it)
//   SITE ARRIVALS [YYYY-MM-DD]     the arrivals (of that UTC day), one line each
//   SITE GET ID [DEST]             writes arrival ID to DEST (default: its name here), never
//                                  replacing a file
// Returns the exit status: 0 done; 1 the store cannot be reached or refused; 2 the words or a
// file are wrong.
int runSite(const std::vector<std::string>& words);

}  // namespace paxlnk
