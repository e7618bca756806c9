// The receive transfer on the simulated link: whole transfers, every stage's answers to bad
// packets (reply and status text, in their order), and the stages' limits.
#include <gtest/gtest.h>

#include "protocol/received_file.h"
#include "receive_fixture.h"

namespace paxlnk::testing {
namespace {

using sim::VirtualClock;

using Receive = ReceiveFixture;

// Past 255 records the one-byte packet number wraps to 0, so 300 records also carry the transfer
// across that wrap.
TEST_F(Receive, ThreeHundredRecordsWithEveryByteValueArriveByteExact) {
  std::vector<Bytes> records;
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    Bytes record;
    // The values run on from record to record: record 3 starts at 240 and reaches 0 again at j =
    // 16. SOH, EOT, CR and LF thus turn up inside records, where they must count as data.
    for (int j = 0; j < 80; ++j) record.push_back(static_cast<char>((i * 80 + j) & 255));
    records.push_back(record);
    expected += record + "\r\n";
  }
  sim::SendingTerminal terminal = sim::SendingTerminal::forRecords("DATA.TXT", 80, records);
  EXPECT_EQ(run(&terminal), true);

  EXPECT_TRUE(terminal.finished());
  EXPECT_EQ(file(), expected);
  EXPECT_EQ(rig.files.appends(), 300);  // one write per record
  EXPECT_EQ(rig.status(), "Success");
  EXPECT_EQ(rig.text(14, 20, 21), "Records to go:      0");
  // The screen row gets the whole 12-byte name field: the 8 characters of the name and the 4 NULs
  // that fill it.
  EXPECT_EQ(rig.console.rowBytes(10).substr(20, 18), "File: DATA.TXT" + std::string(4, '\0'));
  // NAK to start, ACK for the sizing packet, each record and the EOT; nothing else.
  EXPECT_EQ(sentByComputer(), bytesOf({NAK}) + Bytes(302, ACK));
  // The file was on stable storage before the ACK that lets the terminal delete its copy.
  EXPECT_EQ(watch.replies().back().syncsBefore, 1);
  EXPECT_EQ(rig.files.syncedContent("DATA.TXT"), expected);
  for (int row = 19; row <= 22; ++row) EXPECT_EQ(rig.row(row), "") << row;  // bar removed
}

TEST_F(Receive, StatusLineThroughATransferWithABadPacket) {
  // Index 4 is the middle data byte, behind SOH, number and complement, so only the CRC check can
  // refuse this packet.
  Bytes badCrc = withByte(p2, 4, 'E');
  EXPECT_EQ(run({sizing, p1, badCrc, p2, p3, eot}), true);
  // A run of good packets leaves one entry: p2 and p3 are both accepted, yet "Normal Receive"
  // stands only once after "Bad CRC".
  EXPECT_EQ(watch.statuses(),
            (std::vector<std::string>{"Handshake", "Packet Sizing", "Normal Receive", "Bad CRC",
                                      "Normal Receive", "Success"}));
}

// Each reply stands at the position of the packet it answers; the opening NAK and the sizing
// packet's ACK are left out. The number is judged before the CRC: a damaged repeat is still
// acknowledged, because its record is already in the file and a NAK would only bring it again. In
// the complement case 0xFE is 254, which belongs to number 1, while number 2 needs 253.
TEST_F(Receive, DataStageAnswersEachPacketInOrder) {
  const std::string normal = "Normal Receive";
  const std::string same = "Got same packet twice";
  const Dialogue dialogues[] = {
      {"clean", {p1, p2, p3, eot}, {ack(normal), ack(normal), ack(normal), ack(normal)}, allThree},
      {"a repeat is acknowledged and dropped",
       {p1, p1, p2, p3, eot},
       {ack(normal), ack(same), ack(normal), ack(normal), ack(normal)},
       allThree},
      {"a repeat is not CRC-checked",
       {p1, withByte(p1, 3, 'X'), p2, p3, eot},
       {ack(normal), ack(same), ack(normal), ack(normal), ack(normal)},
       allThree},
      {"number 0 before packet 1 repeats the sizing packet",
       {dataPacket(0, "abc"), p1, p2, p3, eot},
       {ack(same), ack(normal), ack(normal), ack(normal), ack(normal)},
       allThree},
      {"wrong number",
       {p1, p3, p2, p3, eot},
       {ack(normal), nak("Packet Count was wrong"), ack(normal), ack(normal), ack(normal)},
       allThree},
      {"right number, wrong complement",
       {p1, withByte(p2, 2, 0xFE), p2, p3, eot},
       {ack(normal), nak("Packet Count was wrong"), ack(normal), ack(normal), ack(normal)},
       allThree},
      {"bad CRC",
       {p1, withByte(p2, 5, 'F'), p2, p3, eot},
       {ack(normal), nak("Bad CRC"), ack(normal), ack(normal), ack(normal)},
       allThree},
      {"no SOH",
       {p1, withByte(p2, 0, 0x02), p2, p3, eot},
       {ack(normal), nak("Packet did not start with SOH"), ack(normal), ack(normal), ack(normal)},
       allThree},
      {"short packet times out",
       {p1, p2.substr(0, 6), p2, p3, eot},
       {ack(normal), nak("Packet wrong length"), ack(normal), ack(normal), ack(normal)},
       allThree},
      {"EOT while records are still to come", {p1, eot}, {ack(normal), ack(normal)}, "abc\r\n"},
  };
  for (const Dialogue& d : dialogues) expectDialogue(d, sizing);
}

TEST_F(Receive, SizingStageAnswersAndTakesTheResentPacketWithItsSoh) {
  // Every refusal makes the terminal send the sizing packet again, with its SOH: the
  // stage takes it as a whole packet.
  Bytes endsInEot;  // a resent packet whose last byte (the CRC's) is EOT
  // The CRC can't be chosen directly, so the file name is varied (0.TXT, 1.TXT, ...) until its
  // last byte happens to be EOT. The empty() test lets the first pass in, before back() has a byte
  // to look at.
  for (int i = 0; endsInEot.empty() || endsInEot.back() != EOT; ++i) {
    endsInEot = sizingPacket(3, 3, std::to_string(i) + ".TXT");
  }
  const struct {
    const char* what;
    Bytes first;
    Bytes resent;
    LineWatch::Reply refusal;
  } cases[] = {
      // NAK first, then the text: the NAK goes out while "Packet Sizing" still shows.
      {"short", sizing.substr(0, 100), sizing, nak("Packet Sizing")},
      {"packet count", withByte(sizing, 1, 5), sizing, nak("Packet count was wrong")},
      {"bad CRC", withByte(sizing, 40, 'Z'), sizing, nak("Bad CRC")},
      {"resent packet ends in EOT", withByte(endsInEot, 40, 'Z'), endsInEot, nak("Bad CRC")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReceiveRun fresh;
    EXPECT_EQ(fresh.run({c.first, c.resent, p1, eot}), true);
    // The five are the opening NAK, the refusal, and the ACKs for the resent sizing packet, p1 and
    // the EOT. The indexes below depend on this count, hence the ASSERT.
    ASSERT_EQ(fresh.watch.replies().size(), 5u);
    EXPECT_EQ(fresh.watch.replies()[1], c.refusal);
    EXPECT_EQ(fresh.watch.replies()[2].byte, ACK);
    EXPECT_EQ(fresh.transfer.state().recordLength, 3);
    fresh.expectCleanEnd();
  }
}

TEST_F(Receive, SizingStageGivesUpAfterTenRefusals) {
  const Bytes bad = withByte(sizing, 40, 'Z');
  // Twelve packets are more than the stage will answer, so it ends at its own limit and not
  // because the terminal fell silent. The 11 NAKs are the opening one and ten refusals.
  EXPECT_EQ(run(std::vector<Bytes>(12, bad)), false);
  EXPECT_EQ(rig.status(), "Failed in Packet Sizing");
  EXPECT_EQ(sentByComputer(), Bytes(11, NAK));
  EXPECT_FALSE(rig.files.exists("DATA.TXT"));
}

TEST_F(Receive, HandshakeAsksTenTimesThenFails) {
  EXPECT_EQ(run(nullptr), false);
  EXPECT_EQ(rig.status(), "Failed in Hand Shake");
  const auto& line = rig.line.transcript();
  ASSERT_EQ(line.size(), 10u);
  for (std::size_t i = 1; i < line.size(); ++i) {
    EXPECT_EQ(line[i].byte, NAK);
    // 182 ticks at 18.2 a second are the ten seconds each NAK waits for an answer.
    EXPECT_NEAR(static_cast<double>(line[i].time - line[i - 1].time), 182.0 * kTick, kTick);
  }
  // Ten waits of ten seconds make 100 s; the accepted range, 100.5 to 101.5 s, includes about one
  // second more.
  EXPECT_NEAR(static_cast<double>(finishedAt), 101e6, 0.5e6);
  EXPECT_FALSE(rig.files.exists("DATA.TXT"));
}

TEST_F(Receive, HandshakeStartsAtAnSohWithinAHundredBytes) {
  {
    SCOPED_TRACE("100 bytes without SOH: a new NAK");
    // The hundred bytes use up one attempt without an SOH. The second NAK then draws the sizing
    // packet, which gets the ACK.
    EXPECT_EQ(run({Bytes(100, 'x'), sizing, p1, p2, p3, eot}), true);
    EXPECT_EQ(sentByComputer().substr(0, 3), bytesOf({NAK, NAK, ACK}));
  }
  {
    SCOPED_TRACE("SOH as the 100th byte");
    ReceiveRun fresh;
    // The hundredth byte still counts: with 99 bytes of noise in front, the SOH is found on the
    // first attempt and no second NAK goes out.
    EXPECT_EQ(fresh.run({Bytes(99, 'x') + sizing, p1, eot}), true);
    EXPECT_EQ(fresh.sentByComputer(), bytesOf({NAK, ACK, ACK, ACK}));
  }
}

TEST_F(Receive, EscEndsTheHandshakeAtOnce) {
  // Three seconds falls inside the first ten-second wait, so a single NAK has gone out by then.
  rig.keyboard.press(kEscKey, VirtualClock::seconds(3));
  EXPECT_EQ(run(nullptr), false);
  EXPECT_EQ(rig.status(), "Failed in Hand Shake");
  EXPECT_EQ(sentByComputer(), bytesOf({NAK}));
  EXPECT_LT(finishedAt, VirtualClock::seconds(3.1));
}

// Unlike the handshake, this stage does not stop at the key itself. Esc stays in force, so each
// further read ends at once, counts as a failed attempt and is answered with a NAK, until all ten
// are gone within a tenth of a second.
TEST_F(Receive, EscInTheDataStageUsesUpTheAttemptsAtOnce) {
  rig.keyboard.press(kEscKey, VirtualClock::seconds(5));
  EXPECT_EQ(run({sizing, p1}), false);  // then the terminal falls silent
  EXPECT_EQ(rig.status(), "Failed in Data Transfer");
  EXPECT_EQ(sentByComputer(), bytesOf({NAK, ACK, ACK}) + Bytes(10, NAK));
  EXPECT_EQ(watch.replies().back(), nak("Packet wrong length"));
  EXPECT_LT(finishedAt, VirtualClock::seconds(5.1));
  // Records collect under the .part name, and the final name appears only when a transfer
  // completes. A failed one therefore keeps what it received without posing as a whole file.
  EXPECT_EQ(file("DATA.TXT.part"), "abc\r\n");
  EXPECT_FALSE(rig.files.exists("DATA.TXT"));
}

TEST_F(Receive, AfterPacket255ARepeatOf255IsTakenAsARepeat) {
  // Once 255 records are in, the expected number is 0 and the previous one is 255.
  std::vector<Bytes> script{sizingPacket(1, 256, "DATA.TXT")};
  std::string expected;
  for (int n = 1; n <= 255; ++n) {
    script.push_back(dataPacket(n, std::string(1, static_cast<char>(n))));
    expected += std::string(1, static_cast<char>(n)) + "\r\n";
  }
  script.push_back(script.back());
  script.push_back(dataPacket(0, "z"));
  script.push_back(eot);
  EXPECT_EQ(run(script), true);
  // Reply 0 is the opening NAK and reply 1 the sizing packet's ACK, so packet n is answered at n +
  // 1: packet 255 at 256 and its repeat at 257.
  EXPECT_EQ(watch.replies()[257], ack("Got same packet twice"));
  EXPECT_EQ(file(), expected + "z\r\n");
}

// The 18 bad packets are more than the ten attempts allowed, but no more than nine come in a row.
// The transfer survives only because p2 sets the count back.
TEST_F(Receive, AttemptsCountAgainFromEachGoodRecord) {
  const Bytes noise = withByte(p1, 0, 'X');
  std::vector<Bytes> script{sizing, p1};
  script.insert(script.end(), 9, noise);
  script.push_back(p2);
  script.insert(script.end(), 9, noise);
  script.insert(script.end(), {p3, eot});
  EXPECT_EQ(run(script), true);
  EXPECT_EQ(file(), allThree);
}

// A repeat is acknowledged but still uses up an attempt, so a terminal stuck on one packet can't
// hold the stage forever. Ten repeats are answered; the eleventh in the script gets no reply.
TEST_F(Receive, TenRepeatsInARowFailTheDataStage) {
  std::vector<Bytes> script{sizing, p1};
  script.insert(script.end(), 11, p1);
  EXPECT_EQ(run(script), false);
  EXPECT_EQ(rig.status(), "Failed in Data Transfer");
  EXPECT_EQ(sentByComputer(), bytesOf({NAK, ACK, ACK}) + Bytes(10, ACK));
  EXPECT_EQ(file("DATA.TXT.part"), "abc\r\n");
}

// The announced count only feeds the display, here 1 - 3 = -2; the EOT is what ends the data
// stage.
TEST_F(Receive, MoreRecordsThanAnnouncedCountBelowZero) {
  sim::SendingTerminal terminal =
      sim::SendingTerminal::forRecords("DATA.TXT", 3, 1, {"abc", "def", "ghi"});
  EXPECT_EQ(run(&terminal), true);
  EXPECT_EQ(file(), allThree);
  EXPECT_EQ(rig.text(14, 20, 21), "Records to go:     -2");
}

TEST_F(Receive, RecordLengthZeroGivesBareLineEnds) {
  sim::SendingTerminal terminal = sim::SendingTerminal::forRecords("DATA.TXT", 0, {"", ""});
  // With no data the packet is just SOH, number 1, its complement 254 and two CRC bytes, both 0.
  EXPECT_EQ(terminal.transmissions()[1], bytesOf({SOH, 1, 254, 0, 0}));
  EXPECT_EQ(run(&terminal), true);
  EXPECT_EQ(file(), "\r\n\r\n");
}

TEST_F(Receive, NegativeRecordLengthAcceptsNoRecordButEndsAtEot) {
  // Counting the length in as -1 would give 3 - 1 + 2 = 4 bytes, exactly the size of this packet,
  // and it must be refused all the same.
  EXPECT_EQ(run({sizingPacket(-1, 3, "DATA.TXT"), bytesOf({SOH, 1, 254, 0}), eot}), true);
  EXPECT_EQ(rig.text(10, 45, 17), "Record Length: -1");
  EXPECT_EQ(watch.replies()[2], nak("Packet wrong length"));
  EXPECT_EQ(file(), "");
}

TEST_F(Receive, ExistingFileIsReplacedWhenTheTransferCompletesEvenWithoutARecord) {
  rig.files.addFile("DATA.TXT", "old content\r\n");
  EXPECT_EQ(run({sizingPacket(3, 0, "DATA.TXT"), eot}), true);
  EXPECT_EQ(file(), "");
  // The list of names also shows that no .part file stays behind.
  EXPECT_EQ(rig.files.names(), std::vector<std::string>{"DATA.TXT"});
}

// The explicit lengths are needed where a name holds NULs, since a plain literal would end at the
// first one. Directories are dropped up to the last separator, trailing blanks are kept, and the
// result may be empty.
TEST(ReceivedFileName, KeepsOnlyTheNameUpToTheFirstNul) {
  const struct {
    Bytes nameBytes;
    std::string name;
  } cases[] = {
      {Bytes("DATA.TXT\0\0\0\0", 12), "DATA.TXT"},
      {"ABCDEFGH.TXT", "ABCDEFGH.TXT"},
      {"C:\\PAX\\A.TXT", "A.TXT"},
      {"A:B/C\\D", "D"},
      {"../../etc/pw", "pw"},
      {"a b ", "a b "},
      {Bytes("\0DATA.TXT", 9), ""},
      {"DIR/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(receivedFileName(c.nameBytes), c.name) << c.nameBytes;
}

TEST_F(Receive, NameWithADirectoryIsCreatedInTheCurrentDirectory) {
  // This name fills all 12 bytes of the field, so no NUL marks its end.
  EXPECT_EQ(run({sizingPacket(3, 1, "C:\\PAX\\A.TXT"), p1, eot}), true);
  EXPECT_EQ(file("A.TXT"), "abc\r\n");
}

}  // namespace
}  // namespace paxlnk::testing
