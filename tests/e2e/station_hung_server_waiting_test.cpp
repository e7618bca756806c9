// A station's network port whose server hangs: the kernel still completes the TCP handshake,
// and nothing more comes. Real time: the station's waits for the server's answers.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e/station_fixture.h"
#include "support/scripted_tcp_server.h"
#include "support/telnet_bytes.h"

namespace paxlnk::e2e {
namespace {

using testing::ScriptedTcpServer;
using StationHungServerTest = StationFixture;

// The server answers, then ends the connection; the station's next connection is taken by the
// kernel (the listening socket's backlog) and never answered, as by a server that hangs
// (SIGSTOP): the port is not back until a server answers.
TEST_F(StationHungServerTest, APortIsBackOnlyWhenTheServerHasAnswered) {
  ScriptedTcpServer server({testing::sendBytes(testing::ser2netGreeting()), testing::pause(3s),
                            testing::closeConnection()});
  auto station = startStation(
      {"1:19200"}, 0, {{"PAXLNK_COM1", "rfc2217://127.0.0.1:" + std::to_string(server.port())}});
  ASSERT_TRUE(awaitLogLine("COM1 waiting", kHangBound));
  ASSERT_TRUE(awaitLogLine("COM1 gone", kHangBound));
  // An attempt at least on the connection nobody answers (a second's wait for the
  // negotiation, a second for the settings, a second to settle).
  std::this_thread::sleep_for(4500ms);
  EXPECT_TRUE(logLines("COM1 back").empty()) << log();
  station->signal(SIGTERM);
  EXPECT_EQ(exitStatus(*station, kHangBound, "paxlnk"), 0) << diagnostics();
}

}  // namespace
}  // namespace paxlnk::e2e
