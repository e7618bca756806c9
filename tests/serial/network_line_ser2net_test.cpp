// The network port as a line device against the real server: Debian's ser2net serving a
// pseudo-terminal on loopback, with the settings a user is shown (tcp(nodelay),
// kickolduser, no chardelay). The pseudo-terminal's master plays the serial line's far end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "serial/line_settings.h"
#include "serial/network/network_line.h"
#include "serial/network/telnet_codes.h"
#include "support/line_device_driver.h"
#include "support/pty_pair.h"
#include "support/ser2net_server.h"

namespace paxlnk::testing {
namespace {

using namespace std::chrono_literals;
using namespace telnet;
using Clock = std::chrono::steady_clock;
using Accepter = Ser2netServer::Accepter;

// Every byte value, runs of 255, and what a Telnet layer is likeliest to mangle as data.
Octets awkwardBytes() {
  Octets bytes = allByteValues();
  bytes.insert(bytes.end(),
               {255, 255, 255, 255, 255, kIac, kWill, kEcho, kIac, kSe, 13, 0, 13, 10});
  return bytes;
}

speed_t lineSpeed(int fd) {
  termios settings{};
  return ::tcgetattr(fd, &settings) == 0 ? ::cfgetospeed(&settings) : B0;
}

bool answered(const std::vector<TelnetEvent>& events, std::uint8_t code, std::uint32_t value) {
  return std::any_of(events.begin(), events.end(), [&](const TelnetEvent& e) {
    return e.kind == TelnetEvent::Kind::kComPortAnswer && e.code == code && e.value == value;
  });
}

class NetworkLineSer2netTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Ser2netServer::program().empty()) {
      GTEST_SKIP() << "ser2net is not installed (scripts/setup installs it)";
    }
  }
  NetworkLine& open(Accepter accepter) {
    server_.emplace(accepter, pty_.slavePath());
    NetworkLineOpening opening = openNetworkLine(server_->address());
    if (!opening.line) {
      ADD_FAILURE() << opening.failure.reason << "\nser2net wrote: " << server_->log();
      throw std::runtime_error("no line");
    }
    line_ = std::move(opening.line);
    return *line_;
  }
  // Reads (and so takes the server's answers) for `time`, keeping the events.
  std::vector<TelnetEvent> eventsAfter(NetworkLine& line, std::chrono::milliseconds time) {
    readFromLine(line, SIZE_MAX, time);
    return line.takeTelnetEvents();
  }

  PtyPair pty_;
  std::optional<Ser2netServer> server_;
  std::unique_ptr<NetworkLine> line_;
};

TEST_F(NetworkLineSer2netTest, ConfigureSetsThePseudoTerminalsSpeed) {
  NetworkLine& line = open(Accepter::kRfc2217);
  EXPECT_EQ(lineSpeed(pty_.master()), B19200) << "ser2net's own setting at the start";
  struct Speed {
    long bitsPerSecond;
    speed_t code;
  };
  for (const Speed speed : {Speed{115200, B115200}, Speed{9600, B9600}, Speed{19200, B19200}}) {
    SCOPED_TRACE(speed.bitsPerSecond);
    EXPECT_TRUE(line.configure(speed.bitsPerSecond, kParityNone, 8, 1)) << server_->log();
    EXPECT_EQ(line.speed(), speed.bitsPerSecond);
    // A termios request on the master acts on the pair's one set of settings: it shows what
    // ser2net set on the slave.
    EXPECT_EQ(lineSpeed(pty_.master()), speed.code);
    EXPECT_EQ(line.timing().byteNanoseconds, 10'000'000'000 / speed.bitsPerSecond);
  }
  EXPECT_TRUE(line.notices().empty());
}

class NetworkLineSer2netBytesTest : public NetworkLineSer2netTest,
                                    public ::testing::WithParamInterface<Accepter> {};

TEST_P(NetworkLineSer2netBytesTest, EveryByteValueCrossesBothWaysAsItIs) {
  NetworkLine& line = open(GetParam());
  ASSERT_TRUE(line.configure(115200, kParityNone, 8, 1) || GetParam() == Accepter::kRawTcp);
  const Octets bytes = awkwardBytes();
  ASSERT_TRUE(writeToLine(line, bytes));
  EXPECT_EQ(pty_.receive(bytes.size(), 30000ms), bytes);
  pty_.send(bytes);
  EXPECT_EQ(readFromLine(line, bytes.size()).data, bytes);
  // Nothing else reached the line: no echo, no negotiation taken for data.
  EXPECT_FALSE(pty_.hasInput());
  EXPECT_EQ(readFromLine(line, 1, 50ms).data, Octets{});
}

INSTANTIATE_TEST_SUITE_P(Accepters, NetworkLineSer2netBytesTest,
                         ::testing::Values(Accepter::kRfc2217, Accepter::kRawTcp),
                         [](const auto& test) {
                           return test.param == Accepter::kRfc2217 ? "Rfc2217" : "RawTcp";
                         });

TEST_F(NetworkLineSer2netTest, DiscardsAreAnsweredAndDropWhatCameBefore) {
  NetworkLine& line = open(Accepter::kRfc2217);
  ASSERT_TRUE(line.configure(115200, kParityNone, 8, 1));
  line.takeTelnetEvents();

  pty_.send(text("stale"));
  // Through ser2net, which a loaded machine may leave waiting for seconds.
  ASSERT_TRUE(line.wait(-1, false, lineClockIn(10s)).input);
  line.discardInput();
  line.discardOutput();
  // Both answers, however long a loaded machine leaves ser2net to give them.
  std::vector<TelnetEvent> events;
  const auto deadline = Clock::now() + 30s;
  while (!(answered(events, comport::kPurgeData, comport::kPurgeReceive) &&
           answered(events, comport::kPurgeData, comport::kPurgeTransmit)) &&
         Clock::now() < deadline) {
    const std::vector<TelnetEvent> more = eventsAfter(line, 100ms);
    events.insert(events.end(), more.begin(), more.end());
  }
  EXPECT_TRUE(answered(events, comport::kPurgeData, comport::kPurgeReceive));
  EXPECT_TRUE(answered(events, comport::kPurgeData, comport::kPurgeTransmit));

  pty_.send(text("fresh"));
  EXPECT_EQ(readFromLine(line, 5).data, text("fresh"));
  ASSERT_TRUE(writeToLine(line, text("on")));
  EXPECT_EQ(pty_.receive(2, 30000ms), text("on"));
}

// The end of a transfer: the last ACK is written, and the close must not lose it. Here the
// serial line is slow to take bytes (the pseudo-terminal's far end is not read for a while),
// so they back up into the socket; and the far end has sent bytes the device never read
// (closing a socket with unread input resets the connection, and a reset throws away what
// the socket still holds). The close waits until the server has everything.
TEST_F(NetworkLineSer2netTest, TheLastByteReachesTheLineThoughTheSocketWasBackedUp) {
  NetworkLine& line = open(Accepter::kRfc2217);
  ASSERT_TRUE(line.configure(115200, kParityNone, 8, 1));
  Octets bytes(1024 * 1024, 'r');
  bytes.push_back(0x06);
  ASSERT_TRUE(writeToLine(line, bytes));
  EXPECT_GT(line.outputQueued(), 0u) << "nothing backed up: the case is not what it claims";
  pty_.send(Octets(200, 'n'));
  int unread = 0;
  for (int i = 0; i < 200 && unread < 200; ++i) {
    std::this_thread::sleep_for(5ms);
    ::ioctl(line.socket(), SIOCINQ, &unread);
  }
  ASSERT_EQ(unread, 200) << "the far end's bytes wait unread in the socket";

  // A megabyte through ser2net takes a second or two, far longer on a loaded machine: the
  // bounds are there for a close that never comes.
  Octets arrived;
  std::thread serialLine([&] { arrived = pty_.receive(bytes.size(), 60000ms); });
  EXPECT_TRUE(line.waitUntilSent(lineClockIn(60s)));
  line_.reset();
  serialLine.join();
  EXPECT_EQ(arrived.size(), bytes.size());
  EXPECT_TRUE(arrived == bytes) << "the bytes, and the last one last";
}

TEST_F(NetworkLineSer2netTest, AKilledServerIsTheLineFailedWithinASecond) {
  NetworkLine& line = open(Accepter::kRfc2217);
  ASSERT_TRUE(line.configure(115200, kParityNone, 8, 1));
  pty_.send(text("first half "));
  ASSERT_EQ(readFromLine(line, 11).data, text("first half "));

  server_->kill();
  const auto killed = Clock::now();
  const LineReading reading = readFromLine(line, SIZE_MAX, 3s);
  const auto noticed = Clock::now() - killed;
  ASSERT_TRUE(reading.end.has_value()) << "the line did not fail";
  EXPECT_LT(noticed, 1s);
  EXPECT_EQ(reading.end->count, 0u);
  // The kernel closes a killed server's socket in order, or with a reset when bytes for it
  // were unread.
  EXPECT_TRUE(reading.end->error == 0 || reading.end->error == ECONNRESET) << reading.end->error;
  EXPECT_TRUE(line.failure() == line.name() + ": closed by the far end" ||
              line.failure() == line.name() + ": Connection reset by peer")
      << line.failure();
  EXPECT_EQ(line.write(text("ACK")).count, 0u);
}

TEST_F(NetworkLineSer2netTest, TheRawTcpAccepterTakesNoSettings) {
  NetworkLine& line = open(Accepter::kRawTcp);
  EXPECT_TRUE(line.configure(115200, kParityNone, 8, 1));
  // A byte through shows that ser2net has opened (and set) the device.
  ASSERT_TRUE(writeToLine(line, text("x")));
  ASSERT_EQ(pty_.receive(1, 30000ms), text("x"));
  EXPECT_EQ(lineSpeed(pty_.master()), B19200) << "ser2net's own setting stays";
  EXPECT_EQ(line.speed(), 115200);
  ASSERT_EQ(line.notices().size(), 1u);
  EXPECT_NE(line.notices()[0].find("a raw TCP port carries no line settings"), std::string::npos);
}

}  // namespace
}  // namespace paxlnk::testing
