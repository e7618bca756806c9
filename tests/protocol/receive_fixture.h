#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "line_watch.h"
#include "protocol/receive_transfer.h"
#include "sim/virtual_link/scripted_terminal.h"
#include "sim/virtual_link/sending_terminal.h"
#include "support/virtual_rig.h"

namespace paxlnk::testing {

// One receive on a fresh simulated link.
struct ReceiveRun {
  // Runs PIT_RECV against the terminal (none: a silent line), then lets the last reply reach
  // the terminal.
  std::optional<bool> run(sim::Terminal* terminal) {
    rig.line.setTerminal(terminal);
    std::optional<bool> result = transfer.PIT_RECV(0);
    finishedAt = rig.clock.now();
    rig.serial.SWWAIT(3);
    rig.line.setTerminal(nullptr);
    return result;
  }
  // The terminal sends the n-th entry after the n-th byte from the computer.
  std::optional<bool> run(std::vector<Bytes> script) {
    sim::ScriptedTerminal terminal(std::move(script));
    return run(&terminal);
  }

  std::optional<std::string> file(const std::string& name = "DATA.TXT") const {
    return rig.files.content(name);
  }
  std::string sentByComputer() const { return rig.line.sentBy(sim::Side::Computer); }

  // Whatever the way out: the timer slots free, the file closed, the progress bar removed.
  void expectCleanEnd() const {
    EXPECT_FALSE(rig.serial.timerRunning(1));
    EXPECT_FALSE(rig.serial.timerRunning(2));
    EXPECT_EQ(rig.serial.timerConflicts(), 0);
    EXPECT_EQ(rig.files.openHandles(), 0);
    EXPECT_FALSE(rig.screen.progress().active());
  }

  sim::VirtualRig rig;
  LineWatch watch{rig};
  ReceiveTransfer transfer{rig.link};
  sim::Micros finishedAt = 0;
};

// A whole receive after the sizing packet: what the terminal sends, what the computer answers
// after the handshake's NAK and the sizing ACK, and the file it leaves.
struct Dialogue {
  const char* what;
  std::vector<Bytes> script;              // after the sizing packet
  std::vector<LineWatch::Reply> replies;  // after the handshake's NAK and the sizing ACK
  std::string file;
};

// Runs the dialogue on a fresh link, after `sizing`, and expects its answers, its file and a
// successful end.
inline void expectDialogue(const Dialogue& d, const Bytes& sizing) {
  SCOPED_TRACE(d.what);
  ReceiveRun fresh;
  std::vector<Bytes> script{sizing};
  script.insert(script.end(), d.script.begin(), d.script.end());
  EXPECT_EQ(fresh.run(script), true);
  std::vector<LineWatch::Reply> replies{nak("Handshake"), ack("Packet Sizing")};
  replies.insert(replies.end(), d.replies.begin(), d.replies.end());
  EXPECT_EQ(fresh.watch.replies(), replies);
  EXPECT_EQ(fresh.file(), d.file);
  EXPECT_EQ(fresh.rig.status(), "Success");
  fresh.expectCleanEnd();
}

class ReceiveFixture : public ::testing::Test, protected ReceiveRun {
 protected:
  void TearDown() override { expectCleanEnd(); }

  // Three records of three bytes: the sizing packet, data packets 1 to 3, the termination.
  const Bytes sizing = sizingPacket(3, 3, "DATA.TXT");
  const Bytes p1 = dataPacket(1, "abc");
  const Bytes p2 = dataPacket(2, "def");
  const Bytes p3 = dataPacket(3, "ghi");
  const Bytes eot = kTermination;
  const std::string allThree = "abc\r\ndef\r\nghi\r\n";
};

}  // namespace paxlnk::testing
