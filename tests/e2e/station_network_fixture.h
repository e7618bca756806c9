#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/station_fixture.h"
#include "support/ser2net_server.h"

namespace paxlnk::e2e {

using Accepter = testing::Ser2netServer::Accepter;

// The server's two kinds of port, for the cases that run through each.
struct ServerKind {
  const char* name;
  Accepter accepter;
};
inline void PrintTo(const ServerKind& c, std::ostream* out) {
  *out << c.name;
}
inline const auto kServerKinds = ::testing::Values(ServerKind{"Rfc2217", Accepter::kRfc2217},
                                                   ServerKind{"RawTcp", Accepter::kRawTcp});
inline const auto kServerKindName = [](const auto& test) { return std::string(test.param.name); };

// A station whose COM1 is a cradle behind Debian's ser2net on a loopback port: ser2net serves
// the path of COM1's link, so that each paxterm started for port 1 is the cradle's terminal,
// and a terminal that ends (its pseudo-terminal gone) is an empty cradle, whose device ser2net
// cannot open. Skipped where ser2net is not installed.
class StationNetworkTest : public StationFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts ser2net serving COM1's link (there or not), from the test's own thread.
  void serveCradle(Accepter accepter);
  // rfc2217://127.0.0.1:PORT or tcp://127.0.0.1:PORT.
  std::string portWord() const { return server_->address().word(); }
  // `paxlnk STATION` with `words`, COM1 mapped to the server.
  std::unique_ptr<ChildProcess> startStationThroughServer(const std::vector<std::string>& words);
  // Writes `lines` as the file terminal 1 sends.
  void putTerminalFile(const std::string& name, const std::vector<std::string>& lines);

  // COM1's events in the log, in order: "waiting", "receiving", "gone", ...
  std::vector<std::string> portEvents() const;
  // Waits until COM1 has had `count` events, or `limit` has passed.
  void awaitPortEvents(std::size_t count, std::chrono::milliseconds limit) const;

  std::optional<testing::Ser2netServer> server_;
};

}  // namespace paxlnk::e2e
