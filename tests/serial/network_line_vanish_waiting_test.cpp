// A server that vanished without a word (a power cut, a pulled cable): no close, no reset,
// no ICMP message, only silence. Linux sends no keepalive while data waits unacknowledged,
// and this protocol always has some on the way, so the network line relies on
// TCP_USER_TIMEOUT (about 30 s) beside keepalive: the line is failed well within the stage's
// ten attempts of ten seconds, and a server that is merely slow to answer is not. The packets
// are dropped in network namespaces of the test's own; where none can be made the tests skip.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "serial/network/network_line.h"
#include "serial/network/tcp_connection.h"
#include "support/line_device_driver.h"
#include "support/namespace_link.h"
#include "support/scripted_tcp_server.h"

namespace paxlnk::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The protocol's reply wait, and how many a stage makes.
constexpr auto kAttempt = 10s;
constexpr int kAttempts = 10;

// Makes the link in `link`; empty, or why it cannot be made here.
std::string makeLink(std::optional<NamespaceLink>& link) {
  try {
    link.emplace();
    return {};
  } catch (const NamespaceLink::Unavailable& unavailable) {
    return unavailable.what();
  }
}

struct Vanishing {
  const char* what;
  bool dataWaits;  // the client has sent something the server never acknowledged
  friend void PrintTo(const Vanishing& c, std::ostream* os) { *os << c.what; }
};

class NetworkLineVanishTest : public ::testing::TestWithParam<Vanishing> {};

TEST_P(NetworkLineVanishTest, IsTheLineFailedWithinTheStagesAttempts) {
  std::optional<NamespaceLink> link;
  if (const std::string why = makeLink(link); !why.empty()) {
    GTEST_SKIP() << "a vanished server cannot be made here: " << why;
  }

  std::optional<ScriptedTcpServer> server;
  link->inServer([&] {
    server.emplace(std::vector<ServerStep>{sendBytes(ser2netGreeting()), pause(120s)},
                   ScriptedTcpServer::Family::kIPv4, NamespaceLink::kServerAddress);
  });
  NetworkLineOpening opening =
      link->inClient([&] { return openNetworkLine(server->address(NetworkProtocol::kRfc2217)); });
  ASSERT_NE(opening.line, nullptr) << opening.failure.reason;
  NetworkLine& line = *opening.line;
  // The way works: a packet goes and is acknowledged.
  ASSERT_TRUE(writeToLine(line, text("packet")));
  ASSERT_TRUE(line.waitUntilSent(lineClockIn(2s)));

  link->dropEverything();
  const auto vanished = Clock::now();
  if (GetParam().dataWaits) {
    ASSERT_TRUE(writeToLine(line, {0x15}));  // a NAK nobody takes
  }
  std::optional<TransferResult> end;
  for (int attempt = 0; attempt < kAttempts && !end; ++attempt) {
    end = readFromLine(line, SIZE_MAX, kAttempt).end;
  }
  const auto noticed = Clock::now() - vanished;

  ASSERT_TRUE(end.has_value()) << "still not noticed after " << kAttempts << " attempts";
  EXPECT_EQ(end->error, ETIMEDOUT);
  EXPECT_GE(noticed, 2 * kAttempt) << "a silent server is not a dead one so soon";
  EXPECT_LT(noticed, 4 * kAttempt) << "TCP_USER_TIMEOUT is about 30 s";
  EXPECT_EQ(line.failure(), line.name() +
                                ": Connection timed out (the server stopped acknowledging: it, or "
                                "the network on the way, is gone)");
}

INSTANTIATE_TEST_SUITE_P(Ways, NetworkLineVanishTest,
                         ::testing::Values(Vanishing{"WithDataUnacknowledged", true},
                                           Vanishing{"WhileIdle", false}),
                         [](const auto& test) { return std::string(test.param.what); });

// A host whose packets vanish (a firewall that drops, a machine that is off): the open
// gives up at its bound and says so.
TEST(NetworkLineUnreachableTest, AnOpenThatGetsNoAnswerEndsAtTheBound) {
  std::optional<NamespaceLink> link;
  if (const std::string why = makeLink(link); !why.empty()) {
    GTEST_SKIP() << "an unanswering host cannot be made here: " << why;
  }
  link->dropEverything();
  const NetworkAddress address{NetworkProtocol::kRfc2217, NamespaceLink::kServerAddress,
                               HostForm::kIPv4, 3001};
  const auto start = Clock::now();
  const NetworkLineOpening opening = link->inClient([&] { return openNetworkLine(address); });
  const auto waited = Clock::now() - start;
  EXPECT_EQ(opening.line, nullptr);
  EXPECT_GE(waited, kConnectBound);
  EXPECT_LT(waited, kConnectBound + 2s);
  EXPECT_EQ(opening.failure.step, "connect");
  EXPECT_EQ(opening.failure.error, ETIMEDOUT);
  EXPECT_EQ(opening.failure.reason,
            "rfc2217://169.254.213.2:3001: no answer within 5 s (connect: Connection timed "
            "out); is the machine on and reachable, and a firewall letting the port through?");
}

}  // namespace
}  // namespace paxlnk::testing
