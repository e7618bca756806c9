#pragma once

#include <memory>
#include <string>

#include "station/station_model.h"

namespace paxlnk {

// The variables that ask a station for its status page, and the file of its token.
inline constexpr const char* kStationHttpVariable = "PAXLNK_STATION_HTTP";
inline constexpr const char* kStationHttpTokenVariable = "PAXLNK_STATION_HTTP_TOKEN_FILE";

// The station's status page, JSON API and metrics while it runs, when PAXLNK_STATION_HTTP
// asks for them: listening from start() to stop().
class StationWeb {
 public:
  virtual ~StationWeb() = default;
  // Listens; false, with why, when it cannot.
  virtual bool start(std::string& error) = 0;
  // Where it listens, for the station's notice: "http://127.0.0.1:8470/".
  virtual std::string url() const = 0;
  virtual void stop() = 0;
};

// The status server the environment asks for over `model`: none, with `error` empty, when
// PAXLNK_STATION_HTTP is not set; none, with why, when its address is not one, or is not
// loopback and no usable token file is named (or this build has no status page).
std::unique_ptr<StationWeb> stationWebFromEnvironment(const StationModel& model,
                                                      std::string& error);

}  // namespace paxlnk
