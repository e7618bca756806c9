#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

// What a station tells its dashboard: a plain snapshot, made afresh for each refresh, with
// nothing in it that the dashboard has to ask back for. Texts that came from a terminal (file
// names) arrive escaped already (bytes outside printable ASCII as \xNN); the dashboard still
// escapes whatever byte is left outside printable ASCII in any text, so none reaches the
// screen model raw.
namespace paxlnk {

// A wall-clock time as the site's clocks show it (local time).
struct LocalTime {
  int year = 1970, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
};

// What a port is doing, one type per state, each with what its row shows.
namespace port_state {

// Offering itself to a terminal.
struct Waiting {};

// How far a transfer has come, for a view with room for it (the status page): the records
// done of those announced, their length, the retries and the rate of the data stage so far.
struct Progress {
  long records = 0;
  long recordsAnnounced = 0;
  long recordLength = 0;
  long retries = 0;
  double seconds = 0;                      // since the data stage began
  std::optional<double> recordsPerSecond;  // over the last seconds; none before an estimate
};

struct Receiving {
  std::string name;                 // as the terminal announced it
  int percent = 0;                  // of the records announced
  std::optional<long> secondsLeft;  // none while there is no estimate yet
  Progress progress{};
};

struct Sending {
  std::string name;
  std::optional<int> percent;  // when the terminal's progress is known
  std::optional<long> secondsLeft;
  Progress progress{};
};

// The last transfer ended well (received or sent); the port offers itself again.
struct Done {
  std::string name;
  long records = 0;
  LocalTime at;  // its hour and minute are shown
};

// The last transfer failed; the port offers itself again.
struct Failed {
  std::string cause;  // "no answer after 10 attempts"
};

// The device went away; the station waits for it to come back.
struct Gone {};

}  // namespace port_state

using PortState = std::variant<port_state::Waiting, port_state::Receiving, port_state::Sending,
                               port_state::Done, port_state::Failed, port_state::Gone>;

struct PortView {
  std::string port;    // the port's word: "COM3"
  std::string device;  // the device's path or network address
  PortState state;
  long filesToday = 0;  // files received and sent today
  long failuresToday = 0;
};

// The footer's totals are counted from the rows (so they never disagree with them): files and
// failures are the ports' sums; a port is busy while receiving or sending, gone while gone,
// and waiting in every other state (after a transfer it offers itself again).
// The site's store, for a station that delivers to one: whether it is reached, and the
// arrivals that wait for it.
struct SiteView {
  bool up = false;
  std::optional<LocalTime> downSince;
  long waiting = 0;  // arrivals not yet in the store
  std::optional<LocalTime> waitingSince;
};

struct StationView {
  LocalTime clock;                              // the station's time now, for the header
  std::vector<PortView> ports;                  // in the order of the command line
  std::optional<SiteView> site = std::nullopt;  // none: the station has no store
};

}  // namespace paxlnk
