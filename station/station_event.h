#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "station/utc_time.h"

namespace paxlnk {

// What happened on a port, for the log lines and station.jsonl.
enum class StationEventKind {
  Waiting,     // the port offers itself to a terminal
  Receiving,   // a sizing packet was accepted
  Received,    // an arrival is kept in the inbox
  Sending,     // a file from the outbox goes to a terminal that called
  Sent,        // ... and the terminal acknowledged its end
  Failed,      // a transfer, or a file of the outbox, failed (the cause says why)
  Gone,        // the port's device went away
  Back,        // ... and came back
  HookFailed,  // the arrival's hook failed, hung or could not start
  HookOutput,  // a line the hook wrote on its stdout or stderr (the cause holds it)
  Notice,      // advice about the port's line, said once per cause (the cause holds it)
  Stopping,    // the station stops (what it cut, if anything)
  Stored,      // an arrival is in the site's store
  StoreDown,   // the site's store cannot be reached (why, and what waits since when)
  StoreBack,   // ... and can again
};

// The event's word in the log: "waiting", ..., "hook-failed", "hook-output", "notice",
// "stopping".
std::string_view eventWord(StationEventKind kind);

// The event's syslog priority, as the journal takes it from a line's "<N>" prefix
// (sd-daemon(3)): 3 (error) for a failure, 4 (warning) for a failed hook, a port gone, a
// notice and the site's store down, 6 (informational) for the rest.
int syslogPriority(StationEventKind kind);

// One event. The texts are bytes as they are (a name as the terminal announced it); each log
// format shows them safely. An empty port stands for the whole station, an empty device for
// one not known.
struct StationEvent {
  WallTime time;
  std::string port;  // "COM3"
  std::string device;
  StationEventKind kind = StationEventKind::Waiting;
  std::optional<std::string> name;
  std::optional<std::string> path;
  std::optional<long> recordLength;
  std::optional<long> records;
  std::optional<std::string> cause;
  // A failure's kind, one word for the metrics ("no_answer", "outbox"; failure_kind.h); empty:
  // the station's own ("station").
  std::string failure;
};

}  // namespace paxlnk
