#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/link_fixture.h"
#include "support/ser2net_server.h"

namespace paxlnk::e2e {

using Accepter = testing::Ser2netServer::Accepter;

// An end-to-end case through Debian's ser2net: paxterm's pseudo-terminal served on a loopback
// port (a configuration the server's fixture writes, ser2net in the foreground, stopped by
// its PID), and build/paxlnk with COM1 mapped to rfc2217:// or tcp:// there. Skipped where
// ser2net is not installed.
class NetworkPortTest : public LinkFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts paxterm (arguments before --pty), then ser2net serving its pseudo-terminal's slave
  // side (the link's target), started from the test's own thread.
  std::unique_ptr<ChildProcess> startTerminalBehindServer(const std::vector<std::string>& args,
                                                          Accepter accepter);
  // Starts paxlnk with COM1 mapped to the server, and `env` besides.
  std::unique_ptr<ChildProcess> startComputerThroughServer(
      const std::vector<std::string>& args,
      std::vector<std::pair<std::string, std::string>> env = {});
  // The port word PAXLNK_COM1 holds: rfc2217://127.0.0.1:PORT or tcp://127.0.0.1:PORT.
  std::string portWord() const { return server_->address().word(); }
  // paxterm's report of the speed its pseudo-terminal's settings held when PAXLNK's first
  // bytes came: the one ser2net set there when PAXLNK asked for it over the network (-1 when
  // not reported).
  long ptySpeedSet() const;

  std::optional<testing::Ser2netServer> server_;
};

}  // namespace paxlnk::e2e
