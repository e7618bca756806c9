// The transmit transfer on the simulated link, against a terminal that takes the file.
#include "protocol/transmit_transfer.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "line_watch.h"
#include "sim/virtual_link/receiving_terminal.h"
#include "support/virtual_rig.h"

namespace paxlnk::testing {
namespace {

using sim::ReceivingTerminal;
using sim::VirtualClock;

class Transmit : public ::testing::Test {
 protected:
  Transmit() {
    rig.line.setTerminal(&terminal);
    terminal.ready(rig.line, VirtualClock::seconds(1.5));
  }
  // Runs after failed transfers too, so each way out of PIT_TRAN has to stop the timer, close the
  // file and take down the progress bar. It looks at the fixture's rig only; a test with a local
  // rig has to check that one itself.
  void TearDown() override {
    EXPECT_FALSE(rig.serial.timerRunning(1));
    EXPECT_EQ(rig.serial.timerConflicts(), 0);
    EXPECT_EQ(rig.files.openHandles(), 0);
    EXPECT_FALSE(rig.screen.progress().active());
  }

  std::optional<bool> send(const std::string& content, double lineLength, double recordCount) {
    rig.files.addFile("DATA.TXT", content);
    return sendExisting("DATA.TXT", lineLength, recordCount);
  }
  std::optional<bool> sendExisting(const std::string& name, double lineLength, double recordCount) {
    std::optional<bool> result = transfer.PIT_TRAN(0, name, lineLength, recordCount);
    // Taken before the extra wait, so that limits on finishedAt measure the transfer alone.
    finishedAt = rig.clock.now();
    rig.serial.SWWAIT(3);
    return result;
  }
  std::string sentByComputer() const { return rig.line.sentBy(sim::Side::Computer); }
  std::vector<ReceivingTerminal::Kind> kinds() const {
    std::vector<ReceivingTerminal::Kind> result;
    for (const auto& unit : terminal.units()) result.push_back(unit.kind);
    return result;
  }

  // The order of these members matters: watch and transfer are built from rig, so rig has to be
  // declared before them, and it is destroyed after them.
  sim::VirtualRig rig;
  LineWatch watch{rig};
  ReceivingTerminal terminal;
  TransmitTransfer transfer{rig.link};
  sim::Micros finishedAt = 0;
};

TEST_F(Transmit, ThreeHundredLinesNumberedFromOneAndWrapping) {
  std::string content;
  std::vector<Bytes> expected;
  std::vector<int> numbers;
  for (int i = 0; i < 300; ++i) {
    const std::string line = "line " + std::to_string(i) + std::string(i % 25, '*');
    content += line + "\r\n";
    Bytes record = line.substr(0, 20);
    record.resize(20, ' ');
    expected.push_back(record);
    // The number is one byte and wraps to 0, not to 1: i = 254 gives 255, i = 255 gives 256 & 255
    // = 0, and the last, i = 299, gives 44.
    numbers.push_back((i + 1) & 255);
  }
  EXPECT_EQ(send(content, 20, 300), true);

  EXPECT_EQ(terminal.records(), expected);
  EXPECT_EQ(terminal.packetNumbers(), numbers);  // 1..255, then 0..44
  ASSERT_TRUE(terminal.sizing().has_value());
  EXPECT_EQ(terminal.sizing()->recordLength, 20);
  EXPECT_EQ(terminal.sizing()->recordCount, 300);
  EXPECT_EQ(terminal.sizing()->fileName, "DATA.TXT" + std::string(4, '\0'));
  EXPECT_TRUE(terminal.terminated());
  EXPECT_EQ(terminal.units().back().bytes, kTermination);
  EXPECT_EQ(rig.status(), "Success");
  EXPECT_EQ(rig.text(14, 20, 21), "Records to go:      0");
  for (int row = 18; row <= 21; ++row) EXPECT_EQ(rig.row(row), "") << row;  // bar removed
  // The whole sequence is compared because the final status alone would not show a stage text that
  // was skipped or drawn twice.
  EXPECT_EQ(watch.statuses(),
            (std::vector<std::string>{"Hand Shake", "Normal Transmission", "Success"}));
}

TEST_F(Transmit, CrLfSplitAcrossTheBlockBoundary) {
  // The CR is the 1024th byte of the file and the LF the 1025th.
  const std::string first = std::string(1023, 'a');
  // The reader has to remember the CR until the next block arrives, or the first two lines would
  // run together. The empty line counts as a record too, all blanks, which makes four.
  EXPECT_EQ(send(first + "\r\nxyz\r\n\r\nshort\r\n", 80, 4), true);
  EXPECT_EQ(terminal.records(), (std::vector<Bytes>{Bytes(80, 'a'), "xyz" + Bytes(77, ' '),
                                                    Bytes(80, ' '), "short" + Bytes(75, ' ')}));
}

// 1022 characters and CR LF fill the 1024 bytes exactly. A full block does not tell that the file
// ends with it, so one more read is needed, and that read must not produce an extra record.
TEST_F(Transmit, FileOfExactlyOneBlock) {
  const std::string line = std::string(1022, 'q') + "\r\n";
  EXPECT_EQ(send(line, 4, 1), true);
  EXPECT_EQ(terminal.records(), std::vector<Bytes>{"qqqq"});
  EXPECT_EQ(rig.files.reads(), 3);  // the look for a CR LF, then the block and the end
}

TEST_F(Transmit, LastLineWithoutLineEndIsSentButNotAnEndOfFileMark) {
  EXPECT_EQ(send("one\r\ntwo", 3, 2), true);
  EXPECT_EQ(terminal.records(), (std::vector<Bytes>{"one", "two"}));
  sim::VirtualRig other;
  ReceivingTerminal otherTerminal;
  other.line.setTerminal(&otherTerminal);
  otherTerminal.ready(other.line, 0);
  // The mark stands alone after the last CR LF; taken as an unfinished line, like "two" above, it
  // would arrive as a second record.
  other.files.addFile("EOF.TXT", "one\r\n\x1A");
  TransmitTransfer otherTransfer(other.link);
  EXPECT_EQ(otherTransfer.PIT_TRAN(0, "EOF.TXT", 3, 1), true);
  other.serial.SWWAIT(3);
  EXPECT_EQ(otherTerminal.records(), std::vector<Bytes>{"one"});
}

TEST_F(Transmit, ShortReadsDoNotEndTheFileEarly) {
  std::mt19937 random(7);
  std::string content;
  for (int i = 0; i < 400; ++i) content.push_back("ab\r\n"[random() % 4]);
  // The closing CR LF makes this a CR LF file whatever the random part holds, so lone CRs and LFs
  // are data. It also leaves no unfinished last line, so the records equal the CR LF pairs counted
  // below.
  content += "\r\n";
  // Reads of at most 7 bytes split lines and CR LF pairs at many places; a read shorter than asked
  // for must not be taken as the end.
  rig.files.limitReadSize(7);
  EXPECT_EQ(send(content, 2, 0), true);
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = content.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  EXPECT_EQ(terminal.records().size(), lines);
}

TEST_F(Transmit, NakedDataPacketIsSentAgain) {
  terminal.setPolicy([](const ReceivingTerminal::Unit&, std::size_t index) {
    // The index counts units received: 0 is the sizing packet, 1 the first copy of packet 1. The
    // repeat arrives as index 2 and is acknowledged, so "abc" is kept once.
    return ReceivingTerminal::Reply{index == 1 ? kNak : kAck, 1000};
  });
  EXPECT_EQ(send("abc\r\ndef\r\n", 3, 2), true);
  EXPECT_EQ(kinds(), (std::vector<ReceivingTerminal::Kind>{
                         ReceivingTerminal::Kind::Sizing, ReceivingTerminal::Kind::Data,
                         ReceivingTerminal::Kind::Data, ReceivingTerminal::Kind::Data,
                         ReceivingTerminal::Kind::Termination}));
  EXPECT_EQ(terminal.records(), (std::vector<Bytes>{"abc", "def"}));
  EXPECT_EQ(terminal.units()[2].bytes, terminal.units()[1].bytes);
}

TEST_F(Transmit, EachStageFailsWithItsOwnText) {
  const struct {
    const char* what;
    ReceivingTerminal::Kind silentFor;
    const char* status;
  } cases[] = {
      {"sizing", ReceivingTerminal::Kind::Sizing, "Failed in Packet Sizing"},
      {"data", ReceivingTerminal::Kind::Data, "Failed in Data Transfer"},
      {"termination", ReceivingTerminal::Kind::Termination, "Failed in Termination"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::VirtualRig fresh;
    ReceivingTerminal silent;
    silent.setPolicy([&](const ReceivingTerminal::Unit& unit, std::size_t) {
      // Stages before the silent one get their ACK, so the transfer reaches the stage under test
      // and fails there.
      return ReceivingTerminal::Reply{unit.kind == c.silentFor ? "" : kAck, 1000};
    });
    fresh.line.setTerminal(&silent);
    silent.ready(fresh.line, 0);
    fresh.files.addFile("DATA.TXT", "abc\r\n");
    TransmitTransfer sender(fresh.link);
    EXPECT_EQ(sender.PIT_TRAN(0, "DATA.TXT", 3, 1), false);
    EXPECT_EQ(fresh.status(), c.status);
    EXPECT_FALSE(fresh.screen.progress().active());
    EXPECT_EQ(fresh.files.openHandles(), 0);
    EXPECT_FALSE(fresh.serial.timerRunning(1));
    std::size_t copies = 0;
    for (const auto& unit : silent.units()) copies += unit.kind == c.silentFor;
    // An unanswered packet goes out ten times in all, first copy included, before its stage gives
    // up.
    EXPECT_EQ(copies, 10u);
  }
}

TEST_F(Transmit, SilentTerminalFailsTheHandshakeHavingSentNothing) {
  sim::VirtualRig silent;
  silent.files.addFile("DATA.TXT", "abc\r\n");
  TransmitTransfer sender(silent.link);
  EXPECT_EQ(sender.PIT_TRAN(0, "DATA.TXT", 3, 1), false);
  EXPECT_EQ(silent.status(), "Failed in Hand Shake");
  EXPECT_TRUE(silent.line.transcript().empty());
  // The handshake gives up after 18 + 1820 = 1838 ticks, give or take one.
  EXPECT_NEAR(static_cast<double>(silent.clock.now()), 18.0 * kTick + 1820.0 * kTick, kTick);
}

TEST_F(Transmit, HandshakeReadsPastOtherBytesToTheNak) {
  // The stray bytes start at 1.2 s, ahead of the terminal's own start at 1.5 s, so they are
  // waiting in front of the NAK.
  rig.line.terminalSends(Bytes(150, 'x'), VirtualClock::seconds(1.2));
  EXPECT_EQ(send("abc\r\n", 3, 1), true);
  EXPECT_EQ(terminal.records(), std::vector<Bytes>{"abc"});
}

TEST_F(Transmit, EscDuringTheDataStage) {
  terminal.setPolicy([](const ReceivingTerminal::Unit& unit, std::size_t) {
    return ReceivingTerminal::Reply{unit.kind == ReceivingTerminal::Kind::Data ? "" : kAck, 1000};
  });
  rig.keyboard.press(kEscKey, VirtualClock::seconds(5));
  EXPECT_EQ(send("abc\r\ndef\r\n", 3, 2), false);
  EXPECT_EQ(rig.status(), "Failed in Data Transfer");
  // Esc has to break off the wait for a reply; if it were noticed only when that wait ran out, the
  // transfer would end well after 5.1 s.
  EXPECT_LT(finishedAt, VirtualClock::seconds(5.1));
  EXPECT_EQ(terminal.units().size(), 2u);  // the sizing packet and one copy of packet 1
}

TEST_F(Transmit, FractionalNumbersAreTruncatedForUseAndShownAsTyped) {
  EXPECT_EQ(send("abc\r\n", 4.9, 10.9), true);
  EXPECT_EQ(terminal.sizing()->recordLength, 4);
  EXPECT_EQ(terminal.sizing()->recordCount, 10);
  EXPECT_EQ(terminal.records(), std::vector<Bytes>{"abc "});
  EXPECT_EQ(rig.text(10, 45, 18), "Record Length: 4.9");
  // One record sent out of the truncated 10 leaves 9; the shortfall does not fail the transfer.
  EXPECT_EQ(rig.text(14, 20, 21), "Records to go:      9");
}

// The sizing packet announces the base name, all the receiving side keeps of a name; the
// screen shows the path as typed.
TEST_F(Transmit, TheSizingPacketAnnouncesTheFilesBaseName) {
  const std::string path = "/some/dir/DATA.TXT";
  rig.files.addFile(path, "abc\r\n");
  EXPECT_EQ(sendExisting(path, 3, 1), true);
  ASSERT_FALSE(terminal.units().empty());
  EXPECT_EQ(terminal.units().front().bytes, sizingPacket(3, 1, "DATA.TXT"));
  EXPECT_NE(rig.row(10).find("File: " + path), std::string::npos) << rig.row(10);
}

// Only the part after the last slash is measured, so a long directory does no harm. A name one
// character too long comes back whole, not cut; announcedNameFits is what refuses it.
TEST(AnnouncedName, IsTheBaseNameAndFitsTheNameFieldOrIsRefused) {
  const std::string longest(kFileNameFieldLength, 'N');
  const struct {
    std::string path;
    std::string name;
    bool fits;
  } cases[] = {
      {"DATA.TXT", "DATA.TXT", true},
      {"/some/dir/DATA.TXT", "DATA.TXT", true},
      {"dir/DATA.TXT  ", "DATA.TXT", true},  // the name field never carries trailing blanks
      {"/a/" + longest, longest, true},
      {"/a/" + longest + "N", longest + "N", false},
      {longest + "/DATA.TXT", "DATA.TXT", true},
      {"dir/", "", true},  // no file: its open fails before anything is sent
  };
  for (const auto& c : cases) {
    EXPECT_EQ(announcedName(c.path), c.name) << c.path;
    EXPECT_EQ(announcedNameFits(c.path), c.fits) << c.path;
  }
}

TEST_F(Transmit, FileThatCannotBeOpenedSendsNothingAtAll) {
  EXPECT_EQ(sendExisting("NOFILE.TXT", 3, 1), false);
  // The further wait gives anything sent late the time to show up before the line is checked.
  rig.serial.SWWAIT(182);
  EXPECT_EQ(rig.status(), "Cannot open file");
  EXPECT_EQ(sentByComputer(), "");
  EXPECT_EQ(finishedAt, 0);  // no handshake was waited for
  EXPECT_EQ(rig.errors,
            ErrorLog{"cannot open the file to send NOFILE.TXT: No such file or directory"});
}

TEST_F(Transmit, ReadErrorInTheLookForCrLfSendsNothingAtAll) {
  // The argument is the number of reads that still succeed; with 0 the very first one fails, which
  // belongs to the look for CR LF.
  rig.files.failReadAfter(0);
  EXPECT_EQ(send("record\r\n", 6, 1), false);
  rig.serial.SWWAIT(182);
  EXPECT_EQ(rig.status(), "Cannot read file");
  EXPECT_EQ(sentByComputer(), "");
  EXPECT_EQ(finishedAt, 0);  // no handshake was waited for
  EXPECT_EQ(rig.errors, ErrorLog{"cannot read the file to send DATA.TXT: Input/output error"});
  EXPECT_EQ(rig.files.openHandles(), 0);
}

TEST_F(Transmit, ReadErrorFailsTheDataStage) {
  std::string content;
  for (int i = 0; i < 300; ++i) content += "record\r\n";  // 2400 bytes: three blocks
  rig.files.failReadAfter(2);  // the look for a CR LF, then the first block
  EXPECT_EQ(send(content, 6, 300), false);
  EXPECT_EQ(rig.status(), "Failed in Data Transfer");
  // 1024 / 8 = 128 lines end exactly with the first block, and all of them are delivered before
  // the failing read. The termination is then withheld, so the terminal is not told that the file
  // is complete.
  EXPECT_EQ(terminal.records().size(), 1024u / 8u);  // the lines of the first block
  EXPECT_FALSE(terminal.terminated());
  EXPECT_EQ(rig.errors, ErrorLog{"cannot read the file to send DATA.TXT: Input/output error"});
  for (int row = 18; row <= 21; ++row) EXPECT_EQ(rig.row(row), "") << row;
}

}  // namespace
}  // namespace paxlnk::testing
