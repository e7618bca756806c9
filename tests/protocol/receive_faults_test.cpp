// What the receive side does with the name the terminal announces, when its file fails it,
// and how it gets back in step with the terminal after a bad packet.
#include <gtest/gtest.h>

#include <functional>

#include "receive_fixture.h"

namespace paxlnk::testing {
namespace {

using sim::VirtualClock;

using ReceiveFaults = ReceiveFixture;
using Names = std::vector<std::string>;

TEST_F(ReceiveFaults, RefusedNamesFailTheDataStageWithoutAnAckAndTouchNothing) {
  const auto none = [](sim::FaultyFileSystem&) {};
  const struct {
    const char* what;
    std::string name;
    std::function<void(sim::FaultyFileSystem&)> setUp;
    std::string error;
  } cases[] = {
      {"the part file cannot be created", "DATA.TXT",
       [](sim::FaultyFileSystem& files) { files.failCreate("Permission denied"); },
       "cannot create the received file DATA.TXT.part: Permission denied"},
      {"an existing file this user may not write", "DATA.TXT",
       [](sim::FaultyFileSystem& files) {
         files.addFile("DATA.TXT", "old\r\n");
         files.makeReadOnly("DATA.TXT");
       },
       "cannot create the received file DATA.TXT: Permission denied"},
      {"a directory of that name", "DATA.TXT",
       [](sim::FaultyFileSystem& files) { files.addDirectory("DATA.TXT"); },
       "cannot create the received file DATA.TXT: a directory of that name exists"},
      {"a FIFO of that name", "DATA.TXT",
       [](sim::FaultyFileSystem& files) { files.addEntry("DATA.TXT", EntryType::Fifo); },
       "cannot create the received file DATA.TXT: a FIFO of that name exists"},
      {"a device of that name", "DATA.TXT",
       [](sim::FaultyFileSystem& files) { files.addEntry("DATA.TXT", EntryType::Device); },
       "cannot create the received file DATA.TXT: a device of that name exists"},
      {"a hidden file", ".bashrc", none,
       "cannot create the received file .bashrc: names that begin with a dot are refused"},
      {"hidden after the directory part", "C:\\.profile", none,
       "cannot create the received file .profile: names that begin with a dot are refused"},
      {"..", "..", none,
       "cannot create the received file ..: names that begin with a dot are refused"},
      // The error log keeps a name's bytes as they came; they are shown safely at output.
      {"a control byte", "A\x1b[2J", none,
       "cannot create the received file A\x1b[2J: names that hold control characters are "
       "refused"},
      {"DEL", "A\x7f", none,
       "cannot create the received file A\x7f: names that hold control characters are refused"},
      {"bytes above 0x7E",
       "\xc2\x9b"
       "2J",
       [](sim::FaultyFileSystem& files) { files.failCreate("Permission denied"); },
       "cannot create the received file \xc2\x9b"
       "2J.part: Permission denied"},
      // A part file keeps an earlier transfer's records: nothing replaces it.
      {"the part file of an earlier transfer", "D.TXT.part",
       [](sim::FaultyFileSystem& files) { files.addFile("D.TXT.part", "yesterday\r\n"); },
       "cannot create the received file D.TXT.part: a part file of that name exists, which "
       "may hold the records of a transfer that did not complete; move it away and send again"},
      {"a numbered part file", "C:\\D.part.12",
       [](sim::FaultyFileSystem& files) { files.addFile("D.part.12", "yesterday\r\n"); },
       "cannot create the received file D.part.12: a part file of that name exists, "
       "which may hold the records of a transfer that did not complete; move it away and send "
       "again"},
      {"a link of a part file's name", "D.TXT.part",
       [](sim::FaultyFileSystem& files) { files.addSymlink("D.TXT.part", "/tmp/nowhere"); },
       "cannot create the received file D.TXT.part: a part file of that name exists, which "
       "may hold the records of a transfer that did not complete; move it away and send again"},
      {"empty name", "", none,
       "cannot create the received file: the terminal sent an empty file name"},
      {"no name after the directory", "A:\\", none,
       "cannot create the received file: the name \"A:\\\" has no file name part"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReceiveRun fresh;
    c.setUp(fresh.rig.files);
    const Names before = fresh.rig.files.names();
    EXPECT_EQ(fresh.run({sizingPacket(3, 1, c.name), p1, eot}), false);
    EXPECT_EQ(fresh.rig.status(), "Failed in Data Transfer");
    EXPECT_EQ(fresh.sentByComputer(), bytesOf({NAK, ACK}));  // nothing after the sizing ACK
    EXPECT_EQ(fresh.rig.errors, ErrorLog{c.error});
    EXPECT_EQ(fresh.rig.files.names(), before);
    EXPECT_EQ(fresh.rig.files.journal(), Names{});
    EXPECT_EQ(fresh.rig.row(20), "");  // no progress bar was drawn
    EXPECT_EQ(fresh.transfer.state().outcome.cause, FailureCause::FileFailed);
    fresh.expectCleanEnd();
  }
}

TEST_F(ReceiveFaults, TheFileIsKeptSyncedRenamedAndItsDirectorySyncedBeforeTheLastAck) {
  rig.files.addFile("DATA.TXT", "yesterday\r\n", 0600);
  EXPECT_EQ(run({sizing, p1, p2, p3, eot}), true);
  EXPECT_EQ(rig.files.journal(),
            (Names{"create DATA.TXT.part", "sync DATA.TXT.part", "close DATA.TXT.part",
                   "rename DATA.TXT.part DATA.TXT", "sync the directory"}));
  EXPECT_EQ(watch.replies().back().byte, ACK);
  EXPECT_EQ(watch.replies().back().fileStepsBefore, rig.files.journal().size());
  EXPECT_EQ(file(), allThree);
  EXPECT_EQ(rig.files.syncedContent("DATA.TXT"), allThree);
  EXPECT_EQ(rig.files.permissions("DATA.TXT"), 0600u);  // the old file's
  EXPECT_EQ(rig.files.names(), Names{"DATA.TXT"});
  EXPECT_EQ(rig.errors, ErrorLog{});
  EXPECT_TRUE(transfer.state().outcome.inName);
}

TEST_F(ReceiveFaults, ASymlinkOfThatNameIsReplacedAndWhatItPointsAtIsLeftAlone) {
  rig.files.addFile("ELSEWHERE", "someone else's\r\n");
  rig.files.addSymlink("DATA.TXT", "ELSEWHERE");
  EXPECT_EQ(run({sizing, p1, p2, p3, eot}), true);
  EXPECT_EQ(file(), allThree);
  EXPECT_EQ(rig.files.symlinkTarget("DATA.TXT"), std::nullopt);
  EXPECT_EQ(file("ELSEWHERE"), "someone else's\r\n");
}

TEST_F(ReceiveFaults, ExistingPartFilesAreLeftAsTheyAre) {
  rig.files.addFile("DATA.TXT.part", "an earlier run's\r\n");
  rig.files.addSymlink("DATA.TXT.part.1", "/tmp/nowhere");
  EXPECT_EQ(run({sizing, p1, eot}), true);
  EXPECT_EQ(rig.files.journal().front(), "create DATA.TXT.part.2");
  EXPECT_EQ(file("DATA.TXT.part"), "an earlier run's\r\n");
  EXPECT_EQ(rig.files.symlinkTarget("DATA.TXT.part.1"), "/tmp/nowhere");
  EXPECT_EQ(file(), "abc\r\n");
}

// Only a name of a part file's shape that is taken is refused: one that is free is received,
// and a name that merely looks like one replaces its file as any other does.
TEST_F(ReceiveFaults, ANameOfPartShapeIsReceivedWhenNoSuchFileExists) {
  const struct {
    const char* name;
    bool exists;
  } cases[] = {
      {"D.TXT.part", false}, {"D.TXT.part.3", false}, {"D.TXT.part2", true},
      {"D.partial", true},   {"D.part.", true},       {"D.TXT.PART", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReceiveRun fresh;
    if (c.exists) fresh.rig.files.addFile(c.name, "yesterday\r\n");
    EXPECT_EQ(fresh.run({sizingPacket(3, 1, c.name), p1, eot}), true);
    EXPECT_EQ(fresh.file(c.name), "abc\r\n");
    EXPECT_EQ(fresh.rig.errors, ErrorLog{});
  }
}

// Each step from the first record to the end failing in turn, over an existing file.
TEST_F(ReceiveFaults, AFailingStepGetsANakAndLeavesTheOldFileOrTheWholeNewOne) {
  const std::string old = "yesterday\r\n";
  const struct {
    const char* step;
    std::function<void(sim::FaultyFileSystem&)> fail;
    std::string error;
    std::string inName;  // DATA.TXT afterwards
    std::string inPart;  // DATA.TXT.part afterwards ("-": not there)
    int acks;            // after the handshake's NAK
  } cases[] = {
      {"write", [](sim::FaultyFileSystem& files) { files.failAppendAfter(2); },
       "cannot write to the received file DATA.TXT.part: No space left on device", old,
       "abc\r\ndef\r\n", 3},
      {"sync", [](sim::FaultyFileSystem& files) { files.failSync(); },
       "cannot sync the received file DATA.TXT.part: Input/output error", old, allThree, 4},
      {"close", [](sim::FaultyFileSystem& files) { files.failClose(); },
       "cannot close the received file DATA.TXT.part: Input/output error", old, allThree, 4},
      {"rename", [](sim::FaultyFileSystem& files) { files.failRename(); },
       "cannot rename the received file DATA.TXT.part to DATA.TXT: Input/output error", old,
       allThree, 4},
      {"directory sync", [](sim::FaultyFileSystem& files) { files.failDirectorySync(); },
       "DATA.TXT holds the received file, but cannot sync the current directory: "
       "Input/output error",
       allThree, "-", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    ReceiveRun fresh;
    fresh.rig.files.addFile("DATA.TXT", old);
    c.fail(fresh.rig.files);
    EXPECT_EQ(fresh.run({sizing, p1, p2, p3, eot}), false);
    EXPECT_EQ(fresh.rig.status(), "Failed in Data Transfer");
    Bytes replies = bytesOf({NAK});
    replies.append(static_cast<std::size_t>(c.acks), ACK);
    replies.push_back(NAK);
    EXPECT_EQ(fresh.sentByComputer(), replies);
    EXPECT_EQ(fresh.rig.errors, ErrorLog{c.error});
    EXPECT_EQ(fresh.file(), c.inName);
    EXPECT_EQ(fresh.file("DATA.TXT.part").value_or("-"), c.inPart);
    const TransferOutcome& outcome = fresh.transfer.state().outcome;
    EXPECT_EQ(outcome.cause, FailureCause::FileFailed);
    EXPECT_EQ(outcome.records, c.acks - 1);
    EXPECT_EQ(outcome.inName, c.inPart == "-");
    fresh.expectCleanEnd();
  }
}

TEST_F(ReceiveFaults, APartFileWithoutARecordIsRemovedWhenTheTransferFails) {
  rig.files.addFile("DATA.TXT", "yesterday\r\n");
  rig.keyboard.press(kEscKey, VirtualClock::seconds(3));
  EXPECT_EQ(run({sizing}), false);
  EXPECT_EQ(rig.files.journal(),
            (Names{"create DATA.TXT.part", "close DATA.TXT.part", "remove DATA.TXT.part"}));
  EXPECT_EQ(rig.files.names(), Names{"DATA.TXT"});
  EXPECT_EQ(file(), "yesterday\r\n");
  EXPECT_EQ(transfer.state().outcome.records, 0);
}

// Why a receive ended, as the report at exit gives it: silence is told from refusals, and a
// good record makes the attempts after it count from nothing again.
TEST_F(ReceiveFaults, TheOutcomeTellsSilenceFromRefusalsAndEsc) {
  const Bytes bad = withByte(p1, p1.size() - 1, p1.back() ^ 1);
  std::vector<Bytes> tenBad{sizing};
  tenBad.insert(tenBad.end(), 10, bad);
  const struct {
    const char* what;
    std::vector<Bytes> script;
    double escAt;  // seconds; 0: no Esc
    TransferStage stage;
    FailureCause cause;
    std::string lastStatus;
    long records;
  } cases[] = {
      {"a silent line", {}, 0, TransferStage::Handshake, FailureCause::NoAnswer, "", 0},
      {"silent after the sizing packet",
       {sizing},
       0,
       TransferStage::DataTransfer,
       FailureCause::NoAnswer,
       "",
       0},
      {"silent after a good record",
       {sizing, p1},
       0,
       TransferStage::DataTransfer,
       FailureCause::NoAnswer,
       "",
       1},
      {"ten bad packets", tenBad, 0, TransferStage::DataTransfer, FailureCause::Refused, "Bad CRC",
       0},
      {"one bad packet, then silence",
       {sizing, bad},
       0,
       TransferStage::DataTransfer,
       FailureCause::Refused,
       "Packet wrong length",
       0},
      {"Esc", {sizing, p1}, 3, TransferStage::DataTransfer, FailureCause::Abandoned, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReceiveRun fresh;
    if (c.escAt > 0) fresh.rig.keyboard.press(kEscKey, VirtualClock::seconds(c.escAt));
    EXPECT_EQ(fresh.run(c.script), false);
    const TransferOutcome& outcome = fresh.transfer.state().outcome;
    EXPECT_EQ(outcome.stage, c.stage);
    EXPECT_EQ(outcome.cause, c.cause);
    if (c.cause == FailureCause::Refused) {
      EXPECT_EQ(outcome.lastStatus, c.lastStatus);
    }
    EXPECT_EQ(outcome.records, c.records);
    fresh.expectCleanEnd();
  }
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
  for (const sim::LineByte& entry : rig.line.transcript()) {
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
  const Bytes babble(VirtualClock::seconds(60) / rig.line.byteTime(), 'z');
  EXPECT_EQ(run({sizing, p1, withByte(p2, 5, 'F') + babble}), false);
  const std::vector<LineWatch::Reply>& replies = watch.replies();
  ASSERT_GE(replies.size(), 4u);
  EXPECT_EQ(replies[3], nak("Bad CRC"));
  const sim::Micros badPacketRead = replies[2].time + 1000 + 8 * rig.line.byteTime();
  EXPECT_GE(replies[3].time - badPacketRead, 181 * kTick);
  EXPECT_LE(replies[3].time - badPacketRead, 183 * kTick);
  EXPECT_EQ(rig.status(), "Failed in Data Transfer");
}

// A packet that loses a byte stops arriving: it is refused once the line has been quiet for
// the line's quiet, measured from its last byte, not after the ten-second read. The quiet is at
// least three whole ticks, at least 24 byte times and what the line holds bytes back for, and a
// second on a network port.
TEST(StalledPacket, IsRefusedOnceTheLineHasBeenQuietForItsQuiet) {
  const struct {
    const char* what;
    LineKind kind;
    long speed;
    sim::Micros holdBack;
    sim::Micros leastQuiet;
  } cases[] = {
      {"a UART at 115200 bit/s: three ticks", LineKind::SerialHardware, 115200, 0, 3 * kTick},
      {"a UART at 300 bit/s: 24 byte times", LineKind::SerialHardware, 300, 0, 24 * 33'334},
      {"an adapter holding bytes 16 ms", LineKind::SerialHardware, 19200, 16'000, 3 * kTick},
      {"a pseudo-terminal", LineKind::PseudoTerminal, 19200, 0, 3 * kTick},
      {"a network port: a second", LineKind::Network, 115200, 0, 1'000'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReceiveRun fresh;
    fresh.rig.line.setLineKind(c.kind);
    fresh.rig.serial.SWSETUART(0, c.speed, 0, 8, 1);
    fresh.rig.line.handOverAs(sim::Handover::adapter(c.holdBack));
    const Bytes sizing = sizingPacket(3, 2, "DATA.TXT");
    const Bytes p1 = dataPacket(1, "abc");
    const Bytes p2 = dataPacket(2, "def");
    // Packet 1 loses its last byte; after the NAK the terminal sends it whole.
    EXPECT_EQ(fresh.run({sizing, p1.substr(0, p1.size() - 1), p1, p2, kTermination}), true);
    EXPECT_EQ(fresh.file(), "abc\r\ndef\r\n");
    const std::vector<LineWatch::Reply>& replies = fresh.watch.replies();
    ASSERT_GE(replies.size(), 3u);
    EXPECT_EQ(replies[2], nak("Packet wrong length"));
    sim::Micros lastByte = 0;
    for (const sim::LineByte& entry : fresh.rig.line.transcript()) {
      if (entry.from == sim::Side::Terminal && entry.time < replies[2].time) lastByte = entry.time;
    }
    const sim::Micros quiet = replies[2].time - lastByte;
    EXPECT_GE(quiet, c.leastQuiet);
    EXPECT_LT(quiet, c.leastQuiet + 2 * kTick);
  }
}

}  // namespace
}  // namespace paxlnk::testing
