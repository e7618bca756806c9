// The network port's pieces against the real server: Debian's ser2net serving a
// pseudo-terminal on loopback, through its telnet(rfc2217) accepter (negotiation, the speed
// set on the pseudo-terminal, every byte value both ways, purges) and its raw tcp accepter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <optional>
#include <string>

#include "serial/network/telnet_codes.h"
#include "support/network_test_client.h"
#include "support/pty_pair.h"
#include "support/ser2net_server.h"

namespace paxlnk::testing {
namespace {

using namespace std::chrono_literals;
using namespace telnet;
using Kind = TelnetEvent::Kind;

// Every byte value, then what a Telnet layer would be most likely to mangle: runs of 255,
// IAC WILL ECHO and IAC SE as data, CR NUL, CR LF.
Octets awkwardBytes() {
  Octets bytes = allByteValues();
  bytes.insert(bytes.end(), {255, 255, 255, 255, kIac, kWill, kEcho, kIac, kSe, 13, 0, 13, 10});
  return bytes;
}

speed_t outputSpeed(int fd) {
  termios settings{};
  return ::tcgetattr(fd, &settings) == 0 ? ::cfgetospeed(&settings) : B0;
}

bool answered(const NetworkTestClient& client, std::uint8_t code, std::uint32_t value) {
  return std::any_of(client.events().begin(), client.events().end(), [&](const TelnetEvent& e) {
    return e.kind == Kind::kComPortAnswer && e.code == code && e.value == value;
  });
}

class Ser2netTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Ser2netServer::program().empty()) {
      GTEST_SKIP() << "ser2net is not installed (scripts/setup installs it)";
    }
  }
  // Starts ser2net serving the pseudo-terminal's slave, and a client connected to it.
  NetworkTestClient& connect(Ser2netServer::Accepter accepter) {
    server_.emplace(accepter, pty_.slavePath());
    client_.emplace(server_->address());
    return *client_;
  }
  // The client with COM-PORT-OPTION agreed.
  NetworkTestClient& negotiated() {
    NetworkTestClient& client = connect(Ser2netServer::Accepter::kRfc2217);
    EXPECT_TRUE(client.pumpUntil([&] { return client.session()->comPortAgreed(); }, 30s))
        << server_->log();
    return client;
  }

  PtyPair pty_;
  std::optional<Ser2netServer> server_;
  std::optional<NetworkTestClient> client_;
};

TEST_F(Ser2netTest, SetBaudRateChangesThePseudoTerminalsSpeed) {
  NetworkTestClient& client = negotiated();
  // ser2net opened the slave at its configured 19200 bit/s. A termios request on the master
  // acts on the pair's one set of settings, so the master shows what the slave has.
  UniqueFd slave(::open(pty_.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(slave.valid());
  EXPECT_EQ(outputSpeed(slave.get()), B19200);
  EXPECT_EQ(outputSpeed(pty_.master()), B19200);

  client.session()->configureLine(115200);
  client.flush();
  ASSERT_TRUE(client.pumpUntil([&] { return client.session()->speedInForce() == 115200u; }, 30s))
      << server_->log();
  EXPECT_EQ(outputSpeed(slave.get()), B115200);
  EXPECT_EQ(outputSpeed(pty_.master()), B115200);
  // The character format and flow control are answered as asked.
  EXPECT_TRUE(client.pumpUntil(
      [&] {
        return answered(client, comport::kSetDataSize, 8) &&
               answered(client, comport::kSetParity, comport::kParityNone) &&
               answered(client, comport::kSetStopSize, 1) &&
               answered(client, comport::kSetControl, comport::kNoFlowControlOutbound) &&
               answered(client, comport::kSetControl, comport::kNoFlowControlInbound);
      },
      30s));
}

TEST_F(Ser2netTest, EveryByteValueCrossesBothWaysThroughRfc2217) {
  NetworkTestClient& client = negotiated();
  const Octets bytes = awkwardBytes();
  client.send(bytes);
  EXPECT_EQ(pty_.receive(bytes.size(), 30000ms), bytes);
  pty_.send(bytes);
  EXPECT_EQ(client.receive(bytes.size()), bytes);
  EXPECT_FALSE(pty_.hasInput()) << "nothing echoed back to the line";
}

TEST_F(Ser2netTest, PurgesAreAnswered) {
  NetworkTestClient& client = negotiated();
  for (auto target : {Rfc2217Session::PurgeTarget::kReceive, Rfc2217Session::PurgeTarget::kTransmit,
                      Rfc2217Session::PurgeTarget::kBoth}) {
    client.session()->purge(target);
  }
  client.flush();
  EXPECT_TRUE(client.pumpUntil(
      [&] {
        return answered(client, comport::kPurgeData, comport::kPurgeReceive) &&
               answered(client, comport::kPurgeData, comport::kPurgeTransmit) &&
               answered(client, comport::kPurgeData, comport::kPurgeBoth);
      },
      30s));
  // The line still carries data afterwards.
  client.send(text("after"));
  EXPECT_EQ(pty_.receive(5, 30000ms), text("after"));
}

TEST_F(Ser2netTest, TheRawTcpAccepterPassesEveryByteAsItIs) {
  NetworkTestClient& client = connect(Ser2netServer::Accepter::kRawTcp);
  ASSERT_EQ(client.session(), nullptr);
  const Octets bytes = awkwardBytes();
  client.send(bytes);
  EXPECT_EQ(pty_.receive(bytes.size(), 30000ms), bytes);
  pty_.send(bytes);
  EXPECT_EQ(client.receive(bytes.size()), bytes);
  EXPECT_EQ(client.wire(), bytes) << "nothing but the line's bytes on the socket";
}

// kickolduser: a new connection takes the port over from a half-open old one.
TEST_F(Ser2netTest, ANewConnectionTakesThePortOver) {
  NetworkTestClient& first = negotiated();
  NetworkTestClient second(server_->address());
  EXPECT_TRUE(first.pumpUntil([&] { return first.end() != NetworkTestClient::End::kOpen; }, 30s))
      << "the old connection was not ended";
  ASSERT_TRUE(second.pumpUntil([&] { return second.session()->comPortAgreed(); }, 30s));
  second.send(text("new"));
  EXPECT_EQ(pty_.receive(3, 30000ms), text("new"));
}

}  // namespace
}  // namespace paxlnk::testing
