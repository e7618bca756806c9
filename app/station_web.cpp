/*
 * Turns two environment variables into an HTTP status server over the station's model, or into a
 * reason why there is none. The caller gets an object that is not listening yet: start() comes
 * first, then url(), which asks the server for its port. The server's callbacks hold the model by
 * reference, so the model must outlive the returned object. A build without the web part can only
 * refuse a variable that is set.
 */
#include "app/station_web.h"

#include <chrono>
#include <cstdlib>

#include "station/station_folders.h"

#if PAXLNK_HAS_WEB
#include "web/access_token.h"
#include "web/http_address.h"
#include "web/journal_reading.h"
#include "web/station_status.h"
#include "web/status_server.h"
#endif

namespace paxlnk {

#if PAXLNK_HAS_WEB
namespace {

class ServedStationWeb final : public StationWeb {
 public:
  explicit ServedStationWeb(web::StatusServerSetup setup)
      : address_(setup.address), server_(std::move(setup)) {}

  bool start(std::string& error) override { return server_.start(error); }
  std::string url() const override {
    const std::string host = address_.ipv6 ? "[" + address_.host + "]" : address_.host;
    return "http://" + host + ":" + std::to_string(server_.port()) + "/";
  }
  void stop() override { server_.stop(); }

 private:
  // Must stay declared before server_: members are initialized in this order, so the address is
  // copied out of the setup before server_ takes the setup by move.
  const web::HttpAddress address_;
  web::StatusServer server_;
};

}  // namespace

std::unique_ptr<StationWeb> stationWebFromEnvironment(const StationModel& model,
                                                      std::string& error) {
  error.clear();
  const char* wanted = std::getenv(kStationHttpVariable);
  if (wanted == nullptr || *wanted == '\0') return nullptr;
  std::string why;
  const std::optional<web::HttpAddress> address = web::readHttpAddress(wanted, why);
  if (!address) {
    error = std::string(kStationHttpVariable) + "=" + wanted + ": " + why;
    return nullptr;
  }
  web::StatusServerSetup setup;
  setup.address = *address;
  const char* tokenFile = std::getenv(kStationHttpTokenVariable);
  if (tokenFile != nullptr && *tokenFile != '\0') {
    setup.token = web::readAccessToken(tokenFile, why);
    if (!setup.token) {
      error = std::string(kStationHttpTokenVariable) + ": " + why;
      return nullptr;
    }
  } else if (!address->loopback) {
    error = std::string(kStationHttpVariable) + "=" + wanted +
            " is not a loopback address: the status page is served beyond this machine only "
            "with a token, in the file " +
            kStationHttpTokenVariable + " names";
    return nullptr;
  }
  setup.journalPath = folders::kLogFile;
  setup.source = [&model] {
    return web::stationStatus(model, std::chrono::system_clock::now(), PAXLNK_VERSION);
  };
  // Finds only a name that today's arrivals or the journal record, so a file merely lying in the
  // inbox is not found. The tally is asked first and the log only when it has no match; `path` is
  // left alone on false.
  setup.inbox = [&model](const std::string& name, std::string& path) {
    const std::string wantedPath = folders::kInbox + "/" + name;
    const TallyView tally = model.tally().view(std::chrono::system_clock::now());
    for (const TalliedEvent& arrival : tally.arrivalsToday) {
      if (arrival.path == wantedPath) {
        path = arrival.path;
        return true;
      }
    }
    if (!web::journalHasArrival(folders::kLogFile, name)) return false;
    path = wantedPath;
    return true;
  };
  return std::make_unique<ServedStationWeb>(std::move(setup));
}

#else

std::unique_ptr<StationWeb> stationWebFromEnvironment(const StationModel&, std::string& error) {
  error.clear();
  const char* wanted = std::getenv(kStationHttpVariable);
  if (wanted == nullptr || *wanted == '\0') return nullptr;
  error = std::string(kStationHttpVariable) +
          " is set, but this paxlnk was built without its status page (cpp-httplib)";
  return nullptr;
}

#endif

}  // namespace paxlnk
