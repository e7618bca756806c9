// The real program against a network server that fights back: a flood of data or of Telnet
// commands from the moment it accepts, or a trickle of commands that keeps the negotiation
// from finishing. The program stays small, ends on its own, and a stop signal ends it within
// a second at every stage, the open's negotiation included.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "app/exit_status.h"
#include "e2e/link_fixture.h"
#include "serial/network/telnet_codes.h"
#include "support/scripted_tcp_server.h"

namespace paxlnk::e2e {
namespace {

using namespace telnet;
using testing::flood;
using testing::Octets;
using testing::repeated;
using testing::ScriptedTcpServer;

// Well above what the program needs (AddressSanitizer's included), far below what a flood
// fills in a second when nothing bounds it (gigabytes).
constexpr long kMostPeakKilobytes = 200 * 1024;

class HostileServerTest : public LinkFixture {
 protected:
  // Starts RECEIVE through `scheme`:// to the server.
  std::unique_ptr<ChildProcess> receiveFrom(const ScriptedTcpServer& server, const char* scheme) {
    return startComputer(
        {"RECEIVE", "1", "19200"}, false,
        {{"PAXLNK_COM1", std::string(scheme) + "://127.0.0.1:" + std::to_string(server.port())}});
  }

  // Waits up to `limit` for the child to end, looking at its memory meanwhile: its exit
  // status (-1 when it still runs) and the most it held.
  int watchUntilEnd(ChildProcess& child, std::chrono::milliseconds limit, long& peak) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (const auto now = child.peakResidentKilobytes()) peak = std::max(peak, *now);
      if (const std::optional<int> status = child.wait(20ms)) return *status;
    }
    return -1;
  }
};

struct FloodCase {
  const char* what;
  const char* scheme;
  Octets unit;  // what the server sends again and again, as fast as it is taken
  int status;
  const char* says;
  friend void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.what; }
};

class ServerFloodTest : public HostileServerTest,
                        public ::testing::WithParamInterface<FloodCase> {};

TEST_P(ServerFloodTest, EndsOnItsOwnInBoundedMemory) {
  const FloodCase& c = GetParam();
  ScriptedTcpServer server({flood(repeated(c.unit, 16384 / c.unit.size()), 60s)});
  const auto child = receiveFrom(server, c.scheme);
  long peak = 0;
  const int status = watchUntilEnd(*child, 20s, peak);
  EXPECT_EQ(status, c.status) << diagnostics();
  EXPECT_NE(computerErrors().find(c.says), std::string::npos) << diagnostics();
  EXPECT_LT(peak, kMostPeakKilobytes);
}

INSTANTIATE_TEST_SUITE_P(
    Floods, ServerFloodTest,
    ::testing::Values(
        // Data without end and without an SOH: no handshake can begin, whatever the scheme.
        FloodCase{"rfc2217_data", "rfc2217", {'x'}, kExitTransferFailed, "no SOH in what came"},
        FloodCase{"tcp_data", "tcp", {'x'}, kExitTransferFailed, "no SOH in what came"},
        // Telnet commands without end: no serial port's server does that; the open fails.
        FloodCase{"nop",
                  "rfc2217",
                  {kIac, kNop},
                  kExitPortNotOpen,
                  "bytes of Telnet commands in a second"},
        FloodCase{"will_3_again_and_again",
                  "rfc2217",
                  {kIac, kWill, 3},
                  kExitPortNotOpen,
                  "bytes of Telnet commands in a second"},
        // A subnegotiation that never ends: its bytes are a command's, however many.
        FloodCase{"endless_subnegotiation",
                  "rfc2217",
                  {kIac, kSb, kComPortOption, 'y', 'y'},
                  kExitPortNotOpen,
                  "bytes of Telnet commands in a second"}),
    [](const auto& row) { return std::string(row.param.what); });

// A trickle of IAC NOP, below what fails the line: the negotiation never finishes, and after
// the open the line is silent. A stop signal in the open's wait for the server, and one in
// the handshake after it, each end the run within a second.
class CommandTrickleTest : public HostileServerTest,
                           public ::testing::WithParamInterface<std::chrono::milliseconds> {};

TEST_P(CommandTrickleTest, StopSignalEndsTheRunWithinASecond) {
  ScriptedTcpServer server({flood(repeated({kIac, kNop}, 1024), 60s, 100ms)});
  const auto child = receiveFrom(server, "rfc2217");
  std::this_thread::sleep_for(GetParam());
  ASSERT_TRUE(child->running()) << diagnostics();
  child->signal(SIGTERM);
  long peak = 0;
  EXPECT_EQ(watchUntilEnd(*child, 1000ms, peak), exitStatusForSignal(SIGTERM)) << diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Stages, CommandTrickleTest,
                         ::testing::Values(300ms,    // the open awaits COM-PORT-OPTION
                                           2000ms),  // the handshake reads a silent line
                         [](const auto& row) {
                           return row.param == 300ms ? "in_the_open" : "in_the_handshake";
                         });

// tcp:// written for a Telnet server (ser2net's telnet accepter, a device server in RFC 2217
// mode): told at its first bytes, with the word to write instead.
TEST_F(HostileServerTest, ATelnetServerBehindTcpIsToldAtOnce) {
  ScriptedTcpServer server({testing::sendBytes({kIac, kWill, kEcho, kIac, kWill, 3, kIac, kDo, 3}),
                            testing::pause(20s)});
  const auto start = std::chrono::steady_clock::now();
  const auto child = receiveFrom(server, "tcp");
  long peak = 0;
  EXPECT_EQ(watchUntilEnd(*child, 10s, peak), kExitTransferFailed) << diagnostics();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "not after the handshake's attempts";
  EXPECT_NE(computerErrors().find("the server speaks Telnet"), std::string::npos) << diagnostics();
  EXPECT_NE(computerErrors().find("write rfc2217://127.0.0.1:" + std::to_string(server.port())),
            std::string::npos)
      << diagnostics();
}

}  // namespace
}  // namespace paxlnk::e2e
