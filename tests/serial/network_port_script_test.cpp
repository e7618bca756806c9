// A network port's connection, session and socket together against a scripted server on
// loopback: what a real RFC 2217 server will not do on demand (an answer that never comes,
// an IAC split across segments, option requests in the middle of a packet, a reset), as a
// table.
#include <gtest/gtest.h>

#include <cerrno>
#include <numeric>
#include <optional>
#include <string>
#include <type_traits>

#include "serial/network/telnet_codes.h"
#include "support/network_test_client.h"
#include "support/scripted_tcp_server.h"

namespace paxlnk::testing {
namespace {

using namespace std::chrono_literals;
using namespace telnet;
using End = NetworkTestClient::End;

// The client's SET-BAUDRATE 115200, as the server must see it.
Octets baudCommand() {
  return comPort(comport::kSetBaudRate, {0x00, 0x01, 0xC2, 0x00});
}

Octets packetOf(std::size_t length, std::uint8_t first) {
  Octets packet(length);
  std::iota(packet.begin(), packet.end(), first);
  return packet;
}

struct ScriptCase {
  const char* what;
  NetworkProtocol protocol;
  std::vector<ServerStep> script;
  std::optional<std::uint32_t> configureSpeed;  // the client sets the line at once
  Octets clientSends;                           // line data the client sends after that
  Octets data;                                  // what the client must receive as data
  std::optional<std::uint32_t> speed;           // the speed in force at the end
  End end;
  friend void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.what; }
};

class NetworkPortScriptTest : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(NetworkPortScriptTest, ClientGetsTheDataTheAnswersAndTheEndTheScriptGives) {
  const ScriptCase& c = GetParam();
  ScriptedTcpServer server(c.script);
  NetworkTestClient client(server.address(c.protocol));
  if (c.configureSpeed) {
    client.session()->configureLine(*c.configureSpeed);
    client.flush();
  }
  if (!c.clientSends.empty()) client.send(c.clientSends);

  const bool settled = client.pumpUntil(
      [&] {
        return server.finished(0ms) && client.data().size() >= c.data.size() &&
               (c.end == End::kOpen || client.end() == c.end);
      },
      5s);
  // Whatever came late would still show: give it a moment to arrive.
  client.pumpUntil([] { return false; }, 50ms);

  EXPECT_TRUE(settled) << "the script did not play out";
  EXPECT_EQ(server.problems(), "");
  EXPECT_EQ(client.data(), c.data);
  if (client.session() != nullptr) {
    EXPECT_EQ(client.session()->speedInForce(), c.speed);
  }
  EXPECT_EQ(client.end(), c.end);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, NetworkPortScriptTest,
    ::testing::Values(
        // ser2net's greeting cut inside its commands: the refusal of ECHO still goes out, and
        // the line's settings once DO COM-PORT-OPTION is whole.
        ScriptCase{"GreetingSplitInsideCommands",
                   NetworkProtocol::kRfc2217,
                   steps(sendInSegments(
                             {{kIac},
                              {kWill, kSuppressGoAhead, kIac},
                              {kDo, kSuppressGoAhead, kIac, kWill},
                              {kEcho},
                              joined({dont(kEcho), doOption(kBinary), will(kBinary), {kIac, kDo}}),
                              {kComPortOption}},
                             20ms),
                         expectBytes(dont(kEcho)), expectBytes(baudCommand())),
                   115200u,
                   {},
                   {},
                   std::nullopt,
                   End::kOpen},
        // The server never answers SET-BAUDRATE: nothing waits for it, and no speed is made
        // up.
        ScriptCase{"SpeedAnswerThatNeverComes", NetworkProtocol::kRfc2217,
                   steps(sendBytes(ser2netGreeting()), expectBytes(text("ping")),
                         expectBytes(baudCommand()), sendBytes(text("pong")), pause(200ms)),
                   115200u, text("ping"), text("pong"), std::nullopt, End::kOpen},
        ScriptCase{"SpeedAnswerSplitAcrossSegments",
                   NetworkProtocol::kRfc2217,
                   steps(sendBytes(ser2netGreeting()), expectBytes(baudCommand()),
                         sendInSegments({{kIac, kSb, kComPortOption, 101, 0x00},
                                         {0x01, 0xC2},
                                         {0x00, kIac},
                                         {kSe, 'k'}},
                                        20ms)),
                   115200u,
                   {},
                   {'k'},
                   115200u,
                   End::kOpen},
        // Option requests in the middle of a packet are answered and taken out; the packet's
        // bytes join around them.
        ScriptCase{"OptionRequestsInTheMiddleOfAPacket",
                   NetworkProtocol::kRfc2217,
                   steps(sendBytes(ser2netGreeting()),
                         sendBytes(joined({packetOf(40, 0xD0), doOption(24), will(31),
                                           packetOf(45, 0x10)})),
                         expectBytes(joined({wont(24), dont(31)}))),
                   std::nullopt,
                   {},
                   joined({packetOf(40, 0xD0), packetOf(45, 0x10)}),
                   std::nullopt,
                   End::kOpen},
        ScriptCase{"DoubledIacSplitAcrossSegments",
                   NetworkProtocol::kRfc2217,
                   steps(sendInSegments({{1, 2, kIac}, {kIac, 3, kIac}, {kIac}}, 20ms)),
                   std::nullopt,
                   {},
                   {1, 2, 255, 3, 255},
                   std::nullopt,
                   End::kOpen},
        ScriptCase{
            "NotificationsInsideData",
            NetworkProtocol::kRfc2217,
            steps(sendBytes(joined(
                {{'a'}, comPort(107, {0x30}), {'b'}, comPort(106, {comport::kLineBreak}), {'c'}}))),
            std::nullopt,
            {},
            text("abc"),
            std::nullopt,
            End::kOpen},
        ScriptCase{"SilentServer",
                   NetworkProtocol::kRfc2217,
                   steps(pause(300ms)),
                   19200u,
                   {},
                   {},
                   std::nullopt,
                   End::kOpen},
        ScriptCase{"ServerClosesAfterItsData",
                   NetworkProtocol::kRfc2217,
                   steps(sendBytes(joined({ser2netGreeting(), text("last")})), closeConnection()),
                   std::nullopt,
                   {},
                   text("last"),
                   std::nullopt,
                   End::kClosed},
        ScriptCase{"ServerResetsTheConnection",
                   NetworkProtocol::kRfc2217,
                   steps(expectBytes(text("hello")), resetConnection()),
                   std::nullopt,
                   text("hello"),
                   {},
                   std::nullopt,
                   End::kReset},
        // Raw TCP: every byte value both ways, 255 and Telnet-looking bytes untouched.
        ScriptCase{"RawTcpPassesEveryByteAsItIs", NetworkProtocol::kRawTcp,
                   steps(expectBytes(joined({packetOf(256, 0), will(kEcho)})),
                         sendBytes(joined({doOption(kBinary), packetOf(256, 0)}))),
                   std::nullopt, joined({packetOf(256, 0), will(kEcho)}),
                   joined({doOption(kBinary), packetOf(256, 0)}), std::nullopt, End::kOpen}),
    [](const auto& test) { return std::string(test.param.what); });

TEST(NetworkPortScriptTest, AnIPv6ServerOnLoopbackWorksAlike) {
  std::optional<ScriptedTcpServer> server;
  try {
    server.emplace(steps(sendBytes(ser2netGreeting()), expectBytes(dont(kEcho)),
                         sendBytes(comPort(101, {0, 0, 0x4B, 0}))),
                   ScriptedTcpServer::Family::kIPv6);
  } catch (const std::runtime_error& error) {
    GTEST_SKIP() << "no IPv6 loopback here: " << error.what();
  }
  NetworkTestClient client(server->address(NetworkProtocol::kRfc2217));
  EXPECT_TRUE(client.pumpUntil([&] { return client.session()->speedInForce().has_value(); }, 2s));
  EXPECT_EQ(client.session()->speedInForce(), 19200u);
  EXPECT_EQ(server->problems(), "");
}

}  // namespace
}  // namespace paxlnk::testing
