#pragma once

#include <string>
#include <string_view>

#include "station/station_event.h"

namespace paxlnk {

// `bytes` as a JSON string, quotes included: '"' and '\' escaped, every byte below 0x20 as
// \b, \t, \n, \f, \r or \u00XX, DEL as \u007F; other bytes pass as they are, so the caller
// gives ASCII (as jsonLogLine does) or UTF-8.
std::string jsonString(std::string_view bytes);

// The line of station.jsonl for an event, '\n' included: one JSON object with, in this
// order, "time" (ISO 8601 UTC), "port", "device", "event", "name", "path", "record_length",
// "records", "cause"; a field not known is null (the port, for the whole station; the cause,
// when nothing failed). Every text is first shown as in the plain lines (bytes outside
// printable ASCII as \xNN), then JSON-escaped: the line is ASCII and valid JSON, whatever
// bytes a terminal announced.
std::string jsonLogLine(const StationEvent& event);

}  // namespace paxlnk
