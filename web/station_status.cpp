/*
 * Turns the station model's view and tally of one moment into the plain StatusSnapshot that the
 * JSON and HTML renderers read. stationStatus copies what it needs from the model, fills a row per
 * port through the RowOf visitor, sums the totals from those rows, then converts the tally's
 * events. Text that came from outside passes through shownSafely on the way, while links are built
 * from the raw path.
 */
#include "web/station_status.h"

#include <cstdio>

#include "base/hex_text.h"
#include "station/station_folders.h"

namespace paxlnk::web {
namespace {

// Pads but does not shorten: 7 gives "07" and 123 stays "123".
std::string twoDigits(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

std::string clockOf(const LocalTime& time) {
  return twoDigits(time.hour) + ":" + twoDigits(time.minute) + ":" + twoDigits(time.second);
}

std::string dateOf(const LocalTime& time) {
  return std::to_string(time.year) + "-" + twoDigits(time.month) + "-" + twoDigits(time.day);
}

// A row's state as its snapshot carries it.
struct RowOf {
  // The visitor writes into the caller's row, so fields that a state does not set keep the
  // defaults of PortStatus.
  PortStatus& row;
  void operator()(const port_state::Waiting&) const { row.state = "waiting"; }
  void operator()(const port_state::Receiving& state) const { transferring("receiving", state); }
  void operator()(const port_state::Sending& state) const { transferring("sending", state); }
  template <typename Transfer>
  void transferring(const char* word, const Transfer& state) const {
    row.state = word;
    row.name = state.name;
    row.percent = state.percent;
    row.secondsLeft = state.secondsLeft;
    row.progress = state.progress;
  }
  void operator()(const port_state::Done& state) const {
    row.state = "done";
    row.name = state.name;
    row.doneRecords = state.records;
    row.doneAt = twoDigits(state.at.hour) + ":" + twoDigits(state.at.minute);
  }
  void operator()(const port_state::Failed& state) const {
    row.state = "failed";
    row.cause = state.cause;
  }
  void operator()(const port_state::Gone&) const { row.state = "gone"; }
};

EventStatus eventStatus(const TalliedEvent& event) {
  EventStatus status;
  // The same instant is given twice: in UTC for programs and as the station's local clock for
  // people.
  status.time = isoUtcTime(event.time);
  status.clock = clockOf(localTimeOf(event.time));
  status.port = shownSafely(event.port);
  status.name = shownSafely(event.name);
  status.path = shownSafely(event.path);
  status.records = event.records;
  status.recordLength = event.recordLength;
  status.kind = event.kind;
  status.cause = shownSafely(event.cause);
  return status;
}

}  // namespace

std::string inboxName(const std::string& path) {
  const std::string prefix = folders::kInbox + "/";
  // rfind with position 0 matches only at the start, so "old/inbox/A" is refused. A further slash
  // is refused too, which keeps names to direct children of the inbox.
  if (path.rfind(prefix, 0) != 0) return "";
  const std::string name = path.substr(prefix.size());
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    return "";
  }
  return name;
}

std::string percentEncoded(const std::string& bytes) {
  std::string encoded;
  // The byte must be unsigned: a byte from 0x80 up would be negative as a plain char on many
  // platforms. A space, 0x20, becomes %20.
  for (unsigned char c : bytes) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      appendHexDigits(encoded, c);
    }
  }
  return encoded;
}

StatusSnapshot stationStatus(const StationModel& model, WallTime now, const std::string& version) {
  // The view and the tally get the same `now`, so both judge "today" by the same moment.
  const StationView view = model.view(now);
  const std::vector<bool> served = model.served();
  const TallyView tally = model.tally().view(now);

  StatusSnapshot status;
  status.title = "PAXLNK station";
  status.version = version;
  status.now = isoUtcTime(now);
  status.clock = dateOf(view.clock) + " " + clockOf(view.clock);
  status.started = isoUtcTime(tally.started);
  status.startedSeconds = std::chrono::duration<double>(tally.started.time_since_epoch()).count();
  for (std::size_t i = 0; i < view.ports.size(); ++i) {
    const PortView& port = view.ports[i];
    PortStatus row;
    row.port = port.port;
    row.device = port.device;
    std::visit(RowOf{row}, port.state);
    // The view's texts are escaped already; a row's cause may quote a server.
    row.name = shownSafely(row.name);
    row.cause = shownSafely(row.cause);
    row.filesToday = port.filesToday;
    row.failuresToday = port.failuresToday;
    // This overrides the state that the visitor set and must come before the totals are counted. A
    // port beyond the end of `served` counts as served.
    if (i < served.size() && !served[i]) {
      row.state = "unserved";
      status.healthy = false;
    }
    ++status.totals.ports;
    if (row.state == "receiving" || row.state == "sending") {
      ++status.totals.busy;
    } else if (row.state == "gone" || row.state == "unserved") {
      ++status.totals.gone;
    } else {
      // Done and failed ports land here with the waiting ones. Rows of receiving, done, failed and
      // unserved give busy 1, waiting 2 and gone 1, which add up to the 4 ports.
      ++status.totals.waiting;
    }
    status.totals.filesToday += row.filesToday;
    status.totals.failuresToday += row.failuresToday;
    status.ports.push_back(std::move(row));
  }
  for (auto it = tally.arrivalsToday.rbegin(); it != tally.arrivalsToday.rend(); ++it) {
    EventStatus arrival = eventStatus(*it);
    // Taken from the event's own path, not from arrival.path: the escaped text might no longer
    // match the file's name. Without a name, href stays empty and the page shows no link.
    const std::string name = inboxName(it->path);
    if (!name.empty()) arrival.href = "/inbox/" + percentEncoded(name);
    status.arrivals.push_back(std::move(arrival));
  }
  for (auto it = tally.failuresToday.rbegin(); it != tally.failuresToday.rend(); ++it) {
    status.failures.push_back(eventStatus(*it));
  }
  status.counts = tally.counts;
  return status;
}

}  // namespace paxlnk::web
