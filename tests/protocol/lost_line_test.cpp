// A line that the port reports gone ends the stage at once, in both directions; a terminal that
// merely falls silent at the same point still gets every attempt.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "protocol/receive_transfer.h"
#include "protocol/transmit_transfer.h"
#include "sim/virtual_link/receiving_terminal.h"
#include "sim/virtual_link/sending_terminal.h"
#include "support/virtual_rig.h"

namespace paxlnk::testing {
namespace {

using sim::Micros;
using sim::VirtualClock;
constexpr Micros kTick = 1'000'000 * 10 / 182;
constexpr const char* kReason = "COM1: hung up";

enum class Ending { Lost, Silent };

// Plays `inner`; just after the computer's n-th byte (heard as usual) the far side goes away
// `delay` later: Lost, reported by the port, as an unplugged adapter; Silent, as a cable
// pulled at the terminal's end, which the port knows nothing of.
class GoingAway final : public sim::Terminal {
 public:
  GoingAway(sim::Terminal& inner, std::size_t n, Micros delay, Ending ending)
      : inner_(inner), n_(n), delay_(delay), ending_(ending) {}

  void fromComputer(sim::VirtualLink& link, unsigned char byte) override {
    inner_.fromComputer(link, byte);
    if (++heard_ == n_) {
      goneAt_ = link.now() + delay_;
      link.loseLineAt(goneAt_, reported(ending_));
    }
  }
  Micros goneAt() const { return goneAt_; }
  // Lost: the port reports it, and says kReason.
  static bool reported(Ending ending) { return ending == Ending::Lost; }

 private:
  sim::Terminal& inner_;
  std::size_t n_;
  Micros delay_;
  Ending ending_;
  std::size_t heard_ = 0;
  Micros goneAt_ = 0;
};

struct Case {
  const char* stage;
  std::size_t afterComputerBytes;  // 0: from the start, `delay` into the run
  Micros delay;
  const char* failure;
};

struct Outcome {
  std::optional<bool> result;
  std::string status;
  Micros goneAt;
  Micros finishedAt;
  int bytesQueuedAfter;  // by the computer, once the terminal had gone
  std::string lineFailure;
};

template <typename Run>
Outcome runOnce(sim::VirtualRig& rig, sim::Terminal& inner, const Case& c, Ending ending, Run run) {
  GoingAway terminal(inner, c.afterComputerBytes, c.delay, ending);
  rig.line.setTerminal(&terminal);
  Micros goneAt = c.delay;
  if (c.afterComputerBytes == 0) rig.line.loseLineAt(c.delay, GoingAway::reported(ending));
  int queuedAfter = 0;
  rig.serial.setServiceHook([&](std::string_view operation, long) {
    if (c.afterComputerBytes > 0) goneAt = terminal.goneAt();
    if (operation == "SWTXCHAR" && goneAt > 0 && rig.clock.now() >= goneAt) ++queuedAfter;
  });
  Outcome outcome;
  outcome.result = run();
  outcome.finishedAt = rig.clock.now();
  rig.serial.setServiceHook(nullptr);
  rig.line.setTerminal(nullptr);
  outcome.status = rig.status();
  outcome.goneAt = goneAt;
  outcome.bytesQueuedAfter = queuedAfter;
  outcome.lineFailure = rig.serial.lineFailure(0);
  return outcome;
}

void expectEnding(const Outcome& outcome, const Case& c, Ending ending) {
  EXPECT_EQ(outcome.result, false);
  EXPECT_EQ(outcome.status, c.failure);
  if (ending == Ending::Lost) {
    EXPECT_LE(outcome.finishedAt - outcome.goneAt, 2 * kTick) << "the stage ends at once";
    EXPECT_LE(outcome.bytesQueuedAfter, 1) << "no further attempts";
    EXPECT_EQ(outcome.lineFailure, kReason);
  } else {
    EXPECT_GE(outcome.finishedAt - outcome.goneAt, VirtualClock::seconds(90))
        << "silence gets its ten ten-second attempts";
    EXPECT_EQ(outcome.lineFailure, "");
  }
}

const char* nameOf(Ending ending) {
  return ending == Ending::Lost ? "line lost" : "terminal silent";
}

TEST(LostLine, ReceiveStagesEndAtOnceWhenTheLineIsGone) {
  const std::vector<Bytes> records = {"record 1", "record 2", "record 3"};
  // 19200 bit/s: a byte every 521 us; the terminal answers 1 ms after the computer's byte.
  const Case cases[] = {
      {"handshake: gone as the first NAK arrives", 1, 0, "Failed in Hand Shake"},
      {"sizing: gone inside the sizing packet", 1, 30'000, "Failed in Packet Sizing"},
      {"data: gone inside the first data packet", 2, 4'000, "Failed in Data Transfer"},
  };
  for (const Case& c : cases) {
    for (Ending ending : {Ending::Lost, Ending::Silent}) {
      SCOPED_TRACE(std::string(c.stage) + ", " + nameOf(ending));
      sim::VirtualRig rig;
      sim::SendingTerminal inner = sim::SendingTerminal::forRecords("DATA.TXT", 8, records);
      ReceiveTransfer transfer(rig.link);
      const Outcome outcome = runOnce(rig, inner, c, ending, [&] { return transfer.PIT_RECV(0); });
      expectEnding(outcome, c, ending);
      EXPECT_FALSE(rig.serial.timerRunning(1));
      EXPECT_FALSE(rig.serial.timerRunning(2));
      EXPECT_EQ(rig.files.openHandles(), 0);
    }
  }
}

TEST(LostLine, TransmitStagesEndAtOnceWhenTheLineIsGone) {
  // Three records of 8 bytes: the sizing packet is 133 bytes, each data packet 13, then four
  // EOT. The terminal says it is ready at 1.5 s.
  const Case cases[] = {
      {"handshake: gone before the terminal's NAK", 0, VirtualClock::seconds(1.2),
       "Failed in Hand Shake"},
      {"sizing: gone before its ACK", 133, 0, "Failed in Packet Sizing"},
      {"data: gone before the second record's ACK", 133 + 2 * 13, 0, "Failed in Data Transfer"},
      {"termination: gone before its ACK", 133 + 3 * 13 + 4, 0, "Failed in Termination"},
  };
  for (const Case& c : cases) {
    for (Ending ending : {Ending::Lost, Ending::Silent}) {
      SCOPED_TRACE(std::string(c.stage) + ", " + nameOf(ending));
      sim::VirtualRig rig;
      rig.files.addFile("OUT.TXT", "record 1\r\nrecord 2\r\nrecord 3\r\n");
      sim::ReceivingTerminal inner;
      inner.ready(rig.line, VirtualClock::seconds(1.5));
      TransmitTransfer transfer(rig.link);
      const Outcome outcome =
          runOnce(rig, inner, c, ending, [&] { return transfer.PIT_TRAN(0, "OUT.TXT", 8, 3); });
      expectEnding(outcome, c, ending);
      EXPECT_FALSE(rig.serial.timerRunning(1));
      EXPECT_EQ(rig.files.openHandles(), 0);
    }
  }
}

}  // namespace
}  // namespace paxlnk::testing
