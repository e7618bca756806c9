// A station whose network ports' servers fight back: one floods data, one trickles Telnet
// commands so that its negotiation never finishes, one floods them. None holds the station's
// memory or its stop: SIGTERM ends it within a second, its stopping line told.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e/station_fixture.h"
#include "serial/network/telnet_codes.h"
#include "support/scripted_tcp_server.h"

namespace paxlnk::e2e {
namespace {

using namespace telnet;
using testing::flood;
using testing::Octets;
using testing::repeated;
using testing::ScriptedTcpServer;

std::string portWord(const ScriptedTcpServer& server) {
  return "rfc2217://127.0.0.1:" + std::to_string(server.port());
}

using StationHostileServerTest = StationFixture;

TEST_F(StationHostileServerTest, NoPortHoldsUpTheStopOrSwallowsMemory) {
  ScriptedTcpServer data({flood(Octets(16384, 'x'), 60s)});
  ScriptedTcpServer trickle({flood(repeated({kIac, kNop}, 1024), 60s, 100ms)});
  ScriptedTcpServer commands({flood(repeated({kIac, kWill, 3}, 4096), 60s)});
  auto station = startStation({"1:19200", "2:19200", "3:19200"}, 0,
                              {{"PAXLNK_COM1", portWord(data)},
                               {"PAXLNK_COM2", portWord(trickle)},
                               {"PAXLNK_COM3", portWord(commands)}});
  // Every port through its open and into its work (the open's wait ends within a second).
  long peak = 0;
  for (int i = 0; i < 100; ++i) {
    if (const auto now = station->peakResidentKilobytes()) peak = std::max(peak, *now);
    std::this_thread::sleep_for(25ms);
  }
  ASSERT_TRUE(station->running()) << diagnostics();
  station->signal(SIGTERM);
  EXPECT_EQ(exitStatus(*station, kHangBound, "paxlnk"), 0) << diagnostics();
  EXPECT_NE(log().find(" - stopping SIGTERM"), std::string::npos) << diagnostics();
  // A port that held the stop up would be told as one whose work outlasted the second the
  // stop gives it (as late as a busy machine makes the exit, no port is told so).
  EXPECT_EQ(logLines("COM\\d failed .*did not end within 1 s of the stop").size(), 0u) << log();
  EXPECT_LT(peak, 200 * 1024);
}

}  // namespace
}  // namespace paxlnk::e2e
