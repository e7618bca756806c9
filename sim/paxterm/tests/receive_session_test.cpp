/*
 * Plays the computer against paxterm's receive session, which runs on its own thread over a socket
 * pair. Each test waits for the terminal's first NAK, sends the sizing packet and then data
 * packets, and checks the one-byte answers. The inner scope sets the order: leaving it joins the
 * session's thread, so the outcome and the stored file are read only after the session has ended.
 */
#include "sim/paxterm/receive_session.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/paxterm/tests/terminal_rig.h"
#include "tests/support/temp_directory.h"

namespace paxlnk {
namespace {

using namespace std::chrono_literals;
using testing::kAck;
using testing::kNak;
using testing::SessionInBackground;
using testing::SessionOutcome;
using testing::TempDirectory;
using testing::TerminalRig;

class ReceiveSessionTest : public ::testing::Test {
 protected:
  // A file that was never stored reads as an empty string, so a missing file shows up as a failed
  // comparison. Binary mode keeps the bytes as they are stored.
  std::string contentOf(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  // The computer's side of one exchange: send the bytes, return the one-byte answer.
  Bytes exchange(TerminalRig& rig, const Bytes& bytes) {
    // Takes one byte at most: a second answer would stay in the socket and pass for the answer to
    // the next packet.
    rig.socket.send(bytes);
    return rig.socket.receive(1, 2s);
  }

  const TempDirectory scratch_{"paxterm-receive"};
  // Has to stay below scratch_: members are initialised in the order of their declaration, and
  // this one reads its path.
  const std::string dir_ = scratch_.path();
  // Written by the session's thread, so it may be read only once the SessionInBackground is gone.
  SessionOutcome outcome_;
};

TEST_F(ReceiveSessionTest, ChecksEveryPacketAndStoresOnlyGoodNewRecords) {
  TerminalRig rig;
  {
    SessionInBackground terminal(rig, ReceivePlan{dir_, -1, 0}, outcome_);
    EXPECT_EQ(rig.socket.receive(1, 3s), kNak);  // ready
    // Announces two records of three bytes, the length of both records stored below.
    EXPECT_EQ(exchange(rig, sizingPacket(3, 2, "DATA.TXT")), kAck);

    // Three copies of packet 1, each with one thing wrong: the last byte of the CRC, the
    // complement (254 for packet 1) and the leading SOH.
    Bytes badCrc = dataPacket(1, "abc");
    badCrc.back() ^= 1;
    Bytes badComplement = dataPacket(1, "abc");
    badComplement[2] = 0;
    Bytes noSoh = dataPacket(1, "abc");
    noSoh[0] = 'X';
    EXPECT_EQ(exchange(rig, badCrc), kNak);
    EXPECT_EQ(exchange(rig, badComplement), kNak);
    EXPECT_EQ(exchange(rig, noSoh), kNak);
    EXPECT_EQ(exchange(rig, dataPacket(1, "abc")), kAck);
    EXPECT_EQ(exchange(rig, dataPacket(1, "abc")), kAck);  // a repeat: acknowledged, not stored
    EXPECT_EQ(exchange(rig, dataPacket(3, "ghi")), kNak);  // out of order
    // CR, LF and 0x04 inside a packet are plain data. The stored record still gets its own CR LF,
    // so the file ends in this record and one more line end.
    EXPECT_EQ(exchange(rig, dataPacket(2, "\r\n\x04")), kAck);
    EXPECT_EQ(exchange(rig, kTermination), kAck);
    rig.socket.closeComputer();
  }
  EXPECT_TRUE(outcome_.completed);
  EXPECT_EQ(contentOf("DATA.TXT"), "abc\r\n\r\n\x04\r\n");
  EXPECT_EQ(outcome_.stats.records, 2);
  EXPECT_EQ(outcome_.stats.retries, 5);  // four NAKs and one repeat
}

TEST_F(ReceiveSessionTest, NakFirstRefusesEachPacketThatManyTimes) {
  TerminalRig rig;
  {
    SessionInBackground terminal(rig, ReceivePlan{dir_, -1, 2}, outcome_);
    EXPECT_EQ(rig.socket.receive(1, 3s), kNak);
    for (const Bytes& packet : {sizingPacket(2, 1, "R.TXT"), dataPacket(1, "xy")}) {
      EXPECT_EQ(exchange(rig, packet), kNak);
      EXPECT_EQ(exchange(rig, packet), kNak);
      EXPECT_EQ(exchange(rig, packet), kAck);
    }
    // Acknowledged at the first try: the two refusals apply to the sizing packet and to data
    // packets, which makes 2 + 2 retries in all.
    EXPECT_EQ(exchange(rig, kTermination), kAck);
    rig.socket.closeComputer();
  }
  EXPECT_TRUE(outcome_.completed);
  EXPECT_EQ(contentOf("R.TXT"), "xy\r\n");
  // The sizing packet's refusals are retries too, but not of the data stage, which is what
  // the computer's panel counts.
  EXPECT_EQ(outcome_.stats.retries, 4);
  EXPECT_EQ(outcome_.stats.dataStageRetries, 2);
}

TEST_F(ReceiveSessionTest, StoresUnderTheBaseNameOfTheAnnouncedName) {
  TerminalRig rig;
  {
    SessionInBackground terminal(rig, ReceivePlan{dir_, -1, 0}, outcome_);
    EXPECT_EQ(rig.socket.receive(1, 3s), kNak);
    // Backslashes, slashes and a step to the parent directory all go; only X.TXT, behind the last
    // separator, names the file in dir_.
    EXPECT_EQ(exchange(rig, sizingPacket(1, 1, "C:\\DATA\\../up/X.TXT")), kAck);
    EXPECT_EQ(exchange(rig, dataPacket(1, "z")), kAck);
    EXPECT_EQ(exchange(rig, kTermination), kAck);
    rig.socket.closeComputer();
  }
  EXPECT_TRUE(outcome_.completed);
  EXPECT_EQ(contentOf("X.TXT"), "z\r\n");
}

// A stray 0x04 behind a packet: the default terminal drops it before it answers; one that
// answers at once reads it next, takes it for the termination and answers ACK again.
TEST_F(ReceiveSessionTest, AnsweringAtOnceLeavesWhatCameBehindAPacketForTheNextRead) {
  for (const bool atOnce : {false, true}) {
    SCOPED_TRACE(atOnce ? "answers at once" : "drops what is behind");
    TerminalRig rig;
    SessionOutcome outcome;
    {
      SessionInBackground terminal(rig, ReceivePlan{dir_, -1, 0, atOnce}, outcome);
      EXPECT_EQ(rig.socket.receive(1, 3s), kNak);
      EXPECT_EQ(exchange(rig, sizingPacket(1, 2, "B.TXT")), kAck);
      // One write, so that the stray byte reaches the socket together with the packet.
      rig.socket.send(dataPacket(1, "a") + "\x04");
      EXPECT_EQ(rig.socket.receive(atOnce ? 2 : 1, 2s), atOnce ? kAck + kAck : kAck);
      if (!atOnce) {
        EXPECT_EQ(exchange(rig, dataPacket(2, "b")), kAck);
        EXPECT_EQ(exchange(rig, kTermination), kAck);
      }
      rig.socket.closeComputer();
    }
    EXPECT_TRUE(outcome.completed);
    // The stray byte ends the transfer after one of the two announced records, and the session
    // still counts as completed.
    EXPECT_EQ(contentOf("B.TXT"), atOnce ? "a\r\n" : "a\r\nb\r\n");
  }
}

TEST_F(ReceiveSessionTest, SilentAfterNAnswersNothingMore) {
  TerminalRig rig;
  {
    SessionInBackground terminal(rig, ReceivePlan{dir_, 2, 0}, outcome_);
    EXPECT_EQ(rig.socket.receive(1, 3s), kNak);
    EXPECT_EQ(exchange(rig, sizingPacket(1, 3, "S.TXT")), kAck);
    EXPECT_EQ(exchange(rig, dataPacket(1, "a")), kAck);
    // The sizing packet and packet 1 are the two that were answered, so this one meets the silence
    // and is not stored.
    rig.socket.send(dataPacket(2, "b"));
    EXPECT_EQ(rig.socket.receive(1, 300ms), "");
    // The expected failure text names this close, so it has to come before the scope ends and
    // waits for the thread.
    rig.socket.closeComputer();
  }
  EXPECT_FALSE(outcome_.completed);
  EXPECT_EQ(outcome_.failure,
            "went silent after 2 packets, as asked; the computer closed the line");
  EXPECT_EQ(contentOf("S.TXT"), "a\r\n");
}

}  // namespace
}  // namespace paxlnk
