#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/port_path.h"

namespace paxlnk {

inline constexpr int kFirstStationPort = 1;
inline constexpr int kLastStationPort = kMappablePortCount;  // COM99
inline constexpr long kStationDefaultSpeed = 19200;

// One port a station serves, as the command line names it.
struct StationPort {
  int number = 0;  // one-based, as typed
  long speed = kStationDefaultSpeed;
  bool operator==(const StationPort&) const = default;
};

// The words after STATION: each a port number from 1 to 99, optionally followed by ':' and a
// speed ("1", "4:9600"). Empty when the command line cannot be used and the usage text is
// due: no word at all, a port named twice (whatever its speeds), or a word not of that form.
//
// Unlike RECEIVE and TRANSMIT, which read their numbers leniently ("3x" is 3), a station's
// words are read strictly: it runs unattended, and a typo read leniently would serve another
// port or speed with nobody there to see it. A number is ASCII digits only (no sign, blank,
// decimal point or exponent; leading zeros are harmless and allowed), and a speed must be one
// the platform's serial lines run at.
std::optional<std::vector<StationPort>> readStationPorts(const std::vector<std::string>& words);

// The same reading, with the reason when the words cannot be used: one line that names the
// word at fault ("STATION: 100 is not a port number from 1 to 99").
struct StationPortsReading {
  std::optional<std::vector<StationPort>> ports;
  std::string fault;  // empty when `ports` is there
};
StationPortsReading readStationWords(const std::vector<std::string>& words);

// The port's name in file names, the log and the hook's environment: "COM3".
std::string portWord(int number);

}  // namespace paxlnk
