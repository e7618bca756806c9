// What the receive side does when its file fails it, and how it gets back in step with the
// terminal after a bad packet.
#include <gtest/gtest.h>

#include <functional>

#include "receive_fixture.h"

namespace paxlnk::testing {
namespace {

using sim::VirtualClock;
constexpr sim::Micros kTick = 1'000'000 * 10 / 182;

using ReceiveFaults = ReceiveFixture;

TEST_F(ReceiveFaults, FileThatCannotBeCreatedFailsTheDataStageWithoutAnAck) {
  const struct {
    const char* what;
    std::string name;
    std::function<void(sim::FaultyFileSystem&)> setUp;
    std::string error;
  } cases[] = {
      {"permission", "DATA.TXT",
       [](sim::FaultyFileSystem& files) { files.failCreate("Permission denied"); },
       "cannot create the received file DATA.TXT: Permission denied"},
      {"a directory of that name", "DATA.TXT",
       [](sim::FaultyFileSystem& files) { files.addDirectory("DATA.TXT"); },
       "cannot create the received file DATA.TXT: Is a directory"},
      {"empty name", "", [](sim::FaultyFileSystem&) {},
       "cannot create the received file: the terminal sent an empty file name"},
      {"..", "..", [](sim::FaultyFileSystem&) {},
       "cannot create the received file ..: names a directory"},
      {"no name after the directory", "A:\\", [](sim::FaultyFileSystem&) {},
       "cannot create the received file: the name \"A:\\\" has no file name part"},
      {"control bytes are shown escaped", "\x1b[2J",
       [](sim::FaultyFileSystem& files) { files.failCreate("Permission denied"); },
       "cannot create the received file \\x1B[2J: Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReceiveRun fresh;
    c.setUp(fresh.rig.files);
    EXPECT_EQ(fresh.run({sizingPacket(3, 1, c.name), p1, eot}), false);
    EXPECT_EQ(fresh.rig.status(), "Failed in Data Transfer");
    EXPECT_EQ(fresh.sentByComputer(), bytesOf({NAK, ACK}));  // nothing after the sizing ACK
    EXPECT_EQ(fresh.rig.errors, ErrorLog{c.error});
    EXPECT_EQ(fresh.rig.row(20), "");  // no progress bar was drawn
    fresh.expectCleanEnd();
  }
}

TEST_F(ReceiveFaults, RecordThatCannotBeWrittenIsRefusedAndEndsTheStage) {
  rig.files.failAppendAfter(2);
  EXPECT_EQ(run({sizing, p1, p2, p3, eot}), false);
  EXPECT_EQ(rig.status(), "Failed in Data Transfer");
  EXPECT_EQ(watch.replies().back(), nak("Normal Receive"));
  EXPECT_EQ(sentByComputer(), bytesOf({NAK, ACK, ACK, ACK, NAK}));
  EXPECT_EQ(file(), "abc\r\ndef\r\n");
  EXPECT_EQ(rig.errors,
            ErrorLog{"cannot write to the received file DATA.TXT: No space left on device"});
}

TEST_F(ReceiveFaults, FailedSyncRefusesTheEot) {
  rig.files.failSync();
  EXPECT_EQ(run({sizing, p1, p2, p3, eot}), false);
  EXPECT_EQ(rig.status(), "Failed in Data Transfer");
  EXPECT_EQ(sentByComputer(), bytesOf({NAK, ACK, ACK, ACK, ACK, NAK}));
  EXPECT_EQ(file(), allThree);
  EXPECT_EQ(rig.errors, ErrorLog{"cannot sync the received file DATA.TXT: Input/output error"});
}

TEST_F(ReceiveFaults, RemainsOfABadPacketAreDiscardedBeforeTheNak) {
  // Line noise added a byte inside packet 2: the read takes its first 8 bytes (bad CRC) and
  // its last byte is still arriving. It must not become the first byte of the next read.
  const Bytes noisy = p2.substr(0, 5) + "Z" + p2.substr(5);
  EXPECT_EQ(run({sizing, p1, noisy, p2, p3, eot}), true);
  EXPECT_EQ(file(), allThree);
  const std::vector<LineWatch::Reply>& replies = watch.replies();
  ASSERT_EQ(replies.size(), 7u);
  EXPECT_EQ(replies[3], nak("Bad CRC"));
  EXPECT_EQ(replies[4], ack("Normal Receive"));

  // The NAK waits until the line has been quiet for three whole ticks.
  sim::Micros lastNoisyByte = 0;
  for (const sim::LineByte& entry : rig.serial.transcript()) {
    if (entry.from == sim::Side::Terminal && entry.time < replies[3].time) {
      lastNoisyByte = entry.time;
    }
  }
  EXPECT_GE(replies[3].time - lastNoisyByte, 3 * kTick);
  EXPECT_LT(replies[3].time - lastNoisyByte, 4 * kTick);
}

TEST_F(ReceiveFaults, DiscardingIsBoundedOnABabblingLine) {
  // After a bad packet the line carries noise for a minute: each NAK still goes out within
  // 182 ticks of the bad read.
  const Bytes babble(VirtualClock::seconds(60) / rig.serial.byteTime(), 'z');
  EXPECT_EQ(run({sizing, p1, withByte(p2, 5, 'F') + babble}), false);
  const std::vector<LineWatch::Reply>& replies = watch.replies();
  ASSERT_GE(replies.size(), 4u);
  EXPECT_EQ(replies[3], nak("Bad CRC"));
  const sim::Micros badPacketRead = replies[2].time + 1000 + 8 * rig.serial.byteTime();
  EXPECT_GE(replies[3].time - badPacketRead, 181 * kTick);
  EXPECT_LE(replies[3].time - badPacketRead, 183 * kTick);
  EXPECT_EQ(rig.status(), "Failed in Data Transfer");
}

}  // namespace
}  // namespace paxlnk::testing
