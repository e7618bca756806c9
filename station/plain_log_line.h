#pragma once

#include <string>

#include "station/station_event.h"

namespace paxlnk {

// The line a station writes on stdout for an event when no dashboard is drawn (a service):
// "TIME PORT EVENT DETAILS" and '\n', such as
//   2026-12-25T19:45:01Z COM3 received DATA.TXT, 120 records, inbox/20261225T194501Z-COM3-DATA.TXT
//   2026-12-25T19:46:10Z COM4 failed DATA.TXT, 57 records, inbox/.part/...: the terminal stopped
//   answering 2026-12-25T19:47:00Z COM5 gone /dev/ttyUSB4: the device went away
//   2026-12-25T19:48:00Z - stopping SIGTERM
// TIME in ISO 8601 UTC; PORT "-" for the whole station. DETAILS are the name, the records
// and the path, those known, or the device when none is; then the cause, if any, after ": "
// (alone when there is nothing before it).
// Every byte outside printable ASCII, of any field, is shown as \xNN: no escape sequence,
// no line end and no other byte a terminal or journal could take for something else.
std::string plainLogLine(const StationEvent& event);

// The same line for the journal, which stamps each line with its own time and takes its
// priority from a "<N>" prefix (sd-daemon(3)): "<6>COM3 received DATA.TXT, ..." and '\n'.
std::string journalLogLine(const StationEvent& event);

}  // namespace paxlnk
