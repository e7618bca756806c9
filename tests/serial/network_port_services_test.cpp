// The serial services over a network port, opened as the program opens it (PAXLNK_COM1 holding
// the word of a scripted server on loopback): the counts and the flushes the protocol relies
// on stay truthful when the line is a TCP connection, with the services' own queues in front
// of it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "serial/machine_services.h"
#include "serial/network/telnet_codes.h"
#include "serial/paced_wait.h"
#include "support/on_time.h"
#include "support/scripted_tcp_server.h"

namespace paxlnk::testing {
namespace {

using namespace std::chrono_literals;
using namespace telnet;
using Clock = std::chrono::steady_clock;

constexpr int kCom1 = 0;
constexpr int kQueue = 4096;

// PAXLNK_COM1 names the server while the services open it.
class NetworkPortServicesTest : public ::testing::Test {
 protected:
  void open(const ScriptedTcpServer& server) {
    ::setenv("PAXLNK_COM1", server.address(NetworkProtocol::kRfc2217).word().c_str(), 1);
    ASSERT_EQ(serial().SWOPENCOM(kCom1, kQueue, kQueue), SWCSUCCESSFUL)
        << serial().openFailure(kCom1);
    ::unsetenv("PAXLNK_COM1");
  }
  SerialServices& serial() { return machine_.serial; }
  // Polls as the protocol's loops do, until `done` or `limit`.
  template <typename Done>
  bool pollUntil(Done done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() >= end) return false;
      serial().waitForActivity(kCom1, -1);
    }
    return true;
  }

  MachineServices machine_;
};

// What the receive queue counts is the line's data: 255 once, never the Telnet commands and
// notifications around it, which go to the trace as the line's events.
TEST_F(NetworkPortServicesTest, ReceivedCountsAreTheLinesDataAlone) {
  ScriptedTcpServer server(
      {sendBytes(joined({ser2netGreeting(),
                         {1, kIac, kIac, 2},
                         comPort(comport::kServerCodeOffset + comport::kNotifyModemState, {0x30}),
                         {3}}))});
  open(server);
  ASSERT_TRUE(pollUntil([&] { return serial().SWGRXCOUNT(kCom1) == 4; }, 2s));
  EXPECT_EQ(serial().SWRXEMPTY(kCom1), false);
  std::vector<int> taken;
  for (int i = 0; i < 4; ++i) taken.push_back(serial().SWRXCHAR(kCom1).value_or(-1));
  EXPECT_EQ(taken, (std::vector<int>{1, 255, 2, 3}));
  EXPECT_EQ(serial().SWRXEMPTY(kCom1), true);
  EXPECT_EQ(serial().SWGRXCOUNT(kCom1), 0);
  const std::vector<std::string> events = serial().takeLineEvents(kCom1);
  EXPECT_NE(std::find(events.begin(), events.end(), "modem state 0x30: DSR, CTS"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "sent DONT ECHO"), events.end());
  EXPECT_TRUE(serial().takeLineEvents(kCom1).empty()) << "each event is taken once";
}

// SWFLUSHRX drops what the services' queue and the connection hold, and asks the server to
// drop its own; what comes after is counted again.
TEST_F(NetworkPortServicesTest, FlushingReceiveDropsEveryQueueAndAsksTheServerToPurge) {
  ScriptedTcpServer server({sendBytes(joined({ser2netGreeting(), text("stale bytes")})),
                            expectBytes(comPort(comport::kPurgeData, {comport::kPurgeReceive})),
                            sendBytes(text("new"))});
  open(server);
  ASSERT_TRUE(pollUntil([&] { return serial().SWGRXCOUNT(kCom1) == 11; }, 2s));
  EXPECT_EQ(serial().SWFLUSHRX(kCom1), SWCSUCCESSFUL);
  // The server may already have answered the purge with the new bytes: none of the stale.
  EXPECT_LE(serial().SWGRXCOUNT(kCom1).value_or(0), 3);
  ASSERT_TRUE(pollUntil([&] { return serial().SWGRXCOUNT(kCom1) == 3; }, 2s));
  EXPECT_EQ(serial().SWRXCHAR(kCom1), 'n');
  EXPECT_TRUE(server.finished(2s));
  EXPECT_EQ(server.problems(), "");
}

// Bytes the connection still holds are not on the serial line yet: SWGTXSPACE counts them as
// it counts a tty's kernel queue, so a sender that waits for room waits for the server. And
// SWFLUSHTX drops what had not been handed to the socket and asks the server to purge.
// The way fills and the flush is looked at while the server reads nothing; a try that a busy
// machine made look after the server read again is tried again.
TEST_F(NetworkPortServicesTest, TransmitSpaceCountsWhatTheConnectionStillHolds) {
  constexpr auto kStall = 1500ms;
  untilOnTime([&] {
    ScriptedTcpServer server(
        {sendBytes(ser2netGreeting()), stall(kStall),
         expectBytes(comPort(comport::kPurgeData, {comport::kPurgeTransmit}))});
    const auto start = Clock::now();
    open(server);
    // While the server reads nothing, fill the way until the services' queue stays full.
    std::size_t queued = 0;
    const auto end = start + kStall - 300ms;
    while (Clock::now() < end) {
      const int space = serial().SWGTXSPACE(kCom1).value_or(0);
      if (space == 0) break;
      for (int i = 0; i < space; ++i) {
        EXPECT_EQ(serial().SWTXCHAR(kCom1, static_cast<int>(queued++ & 0x7F)), SWCSUCCESSFUL);
      }
    }
    const std::optional<int> full = serial().SWGTXSPACE(kCom1);
    EXPECT_EQ(serial().SWFLUSHTX(kCom1), SWCSUCCESSFUL);
    const int afterFlush = serial().SWGTXSPACE(kCom1).value_or(kQueue);
    const std::string late = lateness("the flush", Clock::now() - start, kStall - 100ms);
    if (late.empty()) {
      EXPECT_EQ(full, 0) << "the way never filled: " << queued << " bytes";
      EXPECT_LT(afterFlush, kQueue) << "what the socket has taken is still on its way";
    }
    // Once the server reads again, everything the socket took is acknowledged: all room back.
    EXPECT_TRUE(pollUntil([&] { return serial().SWGTXSPACE(kCom1) == kQueue; }, 30s));
    EXPECT_TRUE(server.finished(30s));
    EXPECT_EQ(server.problems(), "");
    serial().SWCLOSECOM(kCom1, 0);
    return late;
  });
}

}  // namespace
}  // namespace paxlnk::testing

namespace paxlnk::testing {
namespace {

// A packet whose first byte comes in a segment of its own and the rest 5 ms later, as a device
// server or pyserial's RFC 2217 server may send it: the read that knows its length takes it as
// the rest lands, not after the packet's line time from its first byte (87 ms at 9600 bit/s).
TEST_F(NetworkPortServicesTest, APacketSplitAfterItsFirstByteIsTakenAsItsLastSegmentLands) {
  constexpr long kPacket = 85;
  constexpr int kPackets = 4;  // at different phases of the tick, which may cut a sleep short
  const std::uint8_t answer = comport::kServerCodeOffset;
  std::vector<ServerStep> script = {
      sendBytes(ser2netGreeting()), expectBytes(comPort(comport::kSetStopSize, {1})),
      sendBytes(joined({comPort(answer + comport::kSetBaudRate, {0x00, 0x00, 0x25, 0x80}),
                        comPort(answer + comport::kSetDataSize, {comport::kDataSize8}),
                        comPort(answer + comport::kSetParity, {comport::kParityNone}),
                        comPort(answer + comport::kSetStopSize, {comport::kStopSize1})}))};
  for (int i = 0; i < kPackets; ++i) {
    script.push_back(pause(std::chrono::milliseconds(150 + 17 * i)));
    script.push_back(sendBytes({0x01}));
    script.push_back(pause(5ms));
    script.push_back(sendBytes(Octets(kPacket - 1, 0x41)));
  }
  // A try in which a busy machine woke the reader late is tried again; a read that sleeps at
  // the line's pace is late in every try.
  untilOnTime([&] {
    ScriptedTcpServer server(script);
    open(server);
    EXPECT_TRUE(serial().SWSETUART(kCom1, 9600, 0, 8, 1).has_value());
    EXPECT_EQ(serial().SWGETBAUD(kCom1), 9600);
    std::string late;
    for (int i = 0; i < kPackets && !::testing::Test::HasFailure(); ++i) {
      PacedWait pace(true);
      long have = 0;
      std::optional<Clock::time_point> firstCame;
      const auto deadline = Clock::now() + 30s;
      while (have < kPacket && Clock::now() < deadline) {
        bool grew = false;
        while (have < kPacket && serial().SWGRXCOUNT(kCom1).value_or(0) > 0) {
          (void)serial().SWRXCHAR(kCom1);
          ++have;
          grew = true;
          if (!firstCame) firstCame = Clock::now();
        }
        if (have >= kPacket) break;
        if (const long sleep = pace.byteTimesToSleep(kPacket - have, grew); sleep > 0) {
          pace.slept(serial().sleepWhileBytesArrive(kCom1, -1, sleep));
        } else {
          serial().waitForActivity(kCom1, -1);
        }
      }
      EXPECT_EQ(have, kPacket) << "packet " << i;
      if (!firstCame) break;
      // The rest came 5 ms after the first byte; a sleep at the line's pace would end up to
      // 87 ms after it.
      if (late.empty()) {
        late = lateness("packet " + std::to_string(i), Clock::now() - *firstCame, 30ms);
      }
    }
    serial().SWCLOSECOM(kCom1, 0);
    return late;
  });
}

}  // namespace
}  // namespace paxlnk::testing
