#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "station/station_tally.h"
#include "ui/station_view.h"

// What the status page, its JSON and its metrics show: a plain snapshot made afresh a few
// times a second, with nothing in it to ask back for. It says nothing of where it came from:
// one station's model fills it (station_status.h), and a site's store could as well. Every
// text in it is printable ASCII (bytes outside it as \xNN, as the dashboard shows them); each
// renderer still escapes it for its own format.
namespace paxlnk::web {

// A port's row.
struct PortStatus {
  std::string port;    // "COM3"
  std::string device;  // its path or network address
  // "waiting", "receiving", "sending", "done", "failed", "gone"; "unserved" once its worker
  // ended for good.
  std::string state;
  std::string name;                 // the transfer's file (receiving, sending, done)
  std::optional<int> percent;       // of the records announced
  std::optional<long> secondsLeft;  // none while there is no estimate
  port_state::Progress progress;    // receiving and sending
  long doneRecords = 0;             // done: the records of the last transfer
  std::string doneAt;               // done: its local time, "14:05"
  std::string cause;                // failed: why
  long filesToday = 0;
  long failuresToday = 0;
};

// An arrival or a failure of today.
struct EventStatus {
  std::string time;   // UTC, "2027-01-03T14:05:09Z"
  std::string clock;  // the site's local time, "14:05:09"
  std::string port;
  std::string name;
  std::string path;  // where the file or its records are ("inbox/..."); may be empty
  std::string href;  // an arrival's link ("/inbox/..."), percent-encoded; empty: none
  long records = 0;
  long recordLength = 0;
  std::string kind;  // a failure's kind ("no_answer")
  std::string cause;
};

struct StatusTotals {
  long ports = 0, busy = 0, waiting = 0, gone = 0;
  long filesToday = 0, failuresToday = 0;
};

struct StatusSnapshot {
  std::string title;          // "PAXLNK station"
  std::string version;        // the program's
  std::string now;            // UTC
  std::string clock;          // the site's local date and time, "2027-01-03 14:05:09"
  std::string started;        // UTC
  double startedSeconds = 0;  // since the epoch
  bool healthy = true;        // every port still served
  std::vector<PortStatus> ports;
  std::vector<EventStatus> arrivals;  // today's, newest first
  std::vector<EventStatus> failures;  // today's, newest first
  StatusTotals totals;
  StationCounts counts;  // since the start, for the metrics
};

// Where snapshots come from, called from the status server's own thread.
using StatusSource = std::function<StatusSnapshot()>;

// The names the station made in inbox/ that an /inbox/ link may fetch: true with the file's
// path ("inbox/NAME", from the station's own record, never built from the request).
using InboxLookup = std::function<bool(const std::string& name, std::string& path)>;

}  // namespace paxlnk::web
