#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "web/status_snapshot.h"

namespace paxlnk::web {

// One line of station.jsonl read back: its fields as texts (numbers as their digits; null
// and absent alike missing). Only the flat objects the station writes are read; anything else
// is none.
std::optional<std::map<std::string, std::string>> readJournalLine(const std::string& line);

// Calls `each` with every line of the journal at `path`, oldest first, until it returns false;
// lines longer than a station writes are passed over. False, with why, when the file cannot
// be read (one that is not there is read as empty).
bool readJournal(const std::string& path,
                 const std::function<bool(const std::map<std::string, std::string>&)>& each,
                 std::string& error);

// The arrivals of the journal at `path` on the local date `date` ("2027-01-03"), oldest
// first, at most `most` of them (`truncated` says when there were more).
struct DayArrivals {
  std::vector<EventStatus> arrivals;
  bool truncated = false;
};
std::optional<DayArrivals> arrivalsOn(const std::string& path, const std::string& date,
                                      std::size_t most, std::string& error);

// Whether `date` is a calendar date written YYYY-MM-DD.
bool isCalendarDate(const std::string& date);

// Whether the journal records an arrival kept as "inbox/`name`".
bool journalHasArrival(const std::string& path, const std::string& name);

}  // namespace paxlnk::web
