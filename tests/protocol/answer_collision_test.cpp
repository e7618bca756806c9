// A TRANSMIT on a line that loses, damages and adds bytes, against a terminal that reads with
// ten-second timers of its own: both sides time out at about the same moment, answers carry no
// packet number, and the computer must never take an answer for the wrong packet. Whatever
// happens, the transfer either completes with the terminal holding the whole file, or fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "protocol/control_bytes.h"
#include "protocol/transmit_transfer.h"
#include "sim/virtual_link/timed_receiving_terminal.h"
#include "support/virtual_rig.h"

namespace paxlnk::testing {
namespace {

using sim::Micros;
using sim::TimedReceivingTerminal;
using sim::VirtualClock;

// Long enough that the rest of a resent sizing packet is shorter than a data packet: a
// terminal that took the first copy (its ACK lost) reads a second as data packets, and with
// short records the rest of it is several bad packets that use up its attempts.
constexpr long kRecordLength = 64;
constexpr std::size_t kSizingBytes = kSizingPacketLength;
constexpr std::size_t kDataBytes = kRecordLength + kDataPacketOverhead;
const Micros kTick = VirtualClock::startOfTick(1);

// Five records; data packet 4 carries the number byte 0x04, which a read that begins there
// takes for the termination.
std::vector<Bytes> fileRecords() {
  std::vector<Bytes> records;
  for (char c : std::string("ABCDE")) records.emplace_back(kRecordLength, c);
  return records;
}

// Where byte `offset` of data packet `number`, sent once, lies in the computer's stream.
std::size_t inPacket(int number, std::size_t offset) {
  return kSizingBytes + static_cast<std::size_t>(number - 1) * kDataBytes + offset;
}

// The answers the terminal gives, counted from 0: its NAK when ready, the sizing packet's
// ACK, then one per data packet.
std::size_t answerTo(int number) {
  return 1 + static_cast<std::size_t>(number);
}

enum class Expect { Completes, EndsHonestly };

struct Case {
  std::string name;
  TimedReceivingTerminal::Faults faults;
  Micros skew = 0;  // the terminal's reads run out this much after the computer's would
  bool answerAtOnce = false;
  LineKind kind = LineKind::SerialHardware;
  Expect expect = Expect::Completes;
};

struct Outcome {
  bool completed = false;
  std::vector<Bytes> stored;
  bool terminated = false;
};

// While PAXLNK_TEST_TRACE is set, what crossed the line goes to stderr.
class StderrTrace final : public LineTrace {
 public:
  explicit StderrTrace(sim::VirtualClock& clock) : clock_(clock) {}
  bool on() const override { return true; }
  void bytes(LineDirection direction, std::string_view bytes, std::string_view takenAs) override {
    std::fprintf(stderr, "%10ld %s [%zu] %.*s\n", static_cast<long>(clock_.now()),
                 direction == LineDirection::Sent ? "tx" : "rx", bytes.size(),
                 static_cast<int>(takenAs.size()), takenAs.data());
  }
  void status(std::string_view text) override {
    std::fprintf(stderr, "%10ld -- %.*s\n", static_cast<long>(clock_.now()),
                 static_cast<int>(text.size()), text.data());
  }
  void key(std::string_view) override {}
  void lineEvent(std::string_view) override {}
  void flushIfDue() override {}

 private:
  sim::VirtualClock& clock_;
};

Outcome transmit(const Case& c) {
  sim::VirtualRig rig;
  StderrTrace trace(rig.clock);
  if (std::getenv("PAXLNK_TEST_TRACE") != nullptr) rig.trace.attach(trace);
  rig.line.setLineKind(c.kind);
  rig.serial.SWSETUART(0, 19200, 0, 8, 1);  // the port takes the line's timing as it is set up
  TimedReceivingTerminal terminal;
  terminal.answerAtOnce(c.answerAtOnce);
  terminal.setTimerSkew(c.skew);
  terminal.setFaults(c.faults);
  rig.line.setTerminal(&terminal);
  terminal.ready(rig.line, VirtualClock::seconds(1.2));
  std::string content;
  for (const Bytes& record : fileRecords()) content += record + "\r\n";
  rig.files.addFile("DATA.TXT", content);
  TransmitTransfer transfer(rig.link);
  const std::optional<bool> result = transfer.PIT_TRAN(0, "DATA.TXT", kRecordLength, 5);
  rig.serial.SWWAIT(40);  // the terminal's last answers go out
  if (std::getenv("PAXLNK_TEST_TRACE") != nullptr) {
    std::fprintf(stderr, "terminal answered:");
    for (char answer : terminal.answers()) std::fprintf(stderr, " %02X", answer & 0xFF);
    std::fprintf(stderr, "%s\n", terminal.gaveUp() ? ", gave up" : "");
  }
  return {result.value_or(false), terminal.records(), terminal.terminated()};
}

std::vector<Case> cases() {
  std::vector<Case> all;
  // A data packet loses a byte: the terminal waits out its read, the computer its reply; the
  // terminal's NAK comes before, during or after the moment the computer would send again.
  const Micros skews[] = {-3 * kTick, -kTick, -20'000, -5'000,    0,         2'000,
                          5'000,      10'000, kTick,   2 * kTick, 3 * kTick, 5 * kTick};
  for (const LineKind kind : {LineKind::SerialHardware, LineKind::PseudoTerminal}) {
    for (const bool atOnce : {false, true}) {
      for (const Micros skew : skews) {
        const std::string name = std::string(kind == LineKind::SerialHardware ? "uart" : "pty") +
                                 (atOnce ? "_at_once" : "") + "_lost_byte_skew_" +
                                 std::to_string(skew / 1000) + "ms";
        Case lostByte{name, {}, skew, atOnce, kind};
        lostByte.faults.dropped = {inPacket(2, 7)};
        all.push_back(lostByte);
      }
      const std::string prefix = std::string(kind == LineKind::SerialHardware ? "uart" : "pty") +
                                 (atOnce ? "_at_once" : "");
      Case lostAck{prefix + "_lost_ack", {}, 0, atOnce, kind};
      lostAck.faults.answersDropped = {answerTo(2)};
      all.push_back(lostAck);
      Case lostNak{prefix + "_lost_nak", {}, 0, atOnce, kind};
      lostNak.faults.damaged = {inPacket(2, 5)};
      lostNak.faults.answersDropped = {answerTo(2)};
      all.push_back(lostNak);
      Case damagedAck{prefix + "_damaged_ack", {}, 0, atOnce, kind};
      damagedAck.faults.answersDamaged = {answerTo(3)};
      all.push_back(damagedAck);
      Case lostSizingAck{prefix + "_lost_sizing_ack", {}, 0, atOnce, kind};
      lostSizingAck.faults.answersDropped = {1};
      all.push_back(lostSizingAck);
      Case lostEotAck{prefix + "_lost_termination_ack", {}, 0, atOnce, kind};
      lostEotAck.faults.answersDropped = {answerTo(6)};
      all.push_back(lostEotAck);
      // Packet 4 loses a byte and the terminal's timer runs out well after the computer's
      // quiet: the resend's SOH completes the short read, and the next read begins on the
      // number byte 0x04, which the terminal takes for the end and acknowledges. The terminal
      // has three records and believes it has all: the computer must not say otherwise.
      for (const Micros skew : {6 * kTick, 8 * kTick}) {
        Case readsEot{prefix + "_reads_0x04_first_skew_" + std::to_string(skew / kTick) + "ticks",
                      {},
                      skew,
                      atOnce,
                      kind,
                      Expect::EndsHonestly};
        readsEot.faults.dropped = {inPacket(4, 9)};
        all.push_back(readsEot);
      }
      // The last data packet is damaged and refused; the SOH of its second copy is damaged
      // into 0x04, which the terminal takes for the end and acknowledges at once: 4 of 5
      // records. On a pseudo-terminal the answers so far have shown the line's pace, so that
      // ACK, a byte into the packet, is as plainly too soon as on a UART.
      Case sohIntoEot{
          prefix + "_resent_soh_damaged_into_eot", {}, 0, atOnce, kind, Expect::EndsHonestly};
      sohIntoEot.faults.damaged = {inPacket(5, 9)};
      // The copy after packet 5's first lies where a packet 6 would.
      sohIntoEot.faults.replaced = {{inPacket(6, 0), static_cast<unsigned char>(EOT)}};
      all.push_back(sohIntoEot);
      // A stray byte behind packet 2: a terminal that answers at once begins its next reads
      // with it.
      Case stray{prefix + "_stray_byte_behind_packet", {}, 0, atOnce, kind};
      stray.faults.followed = {inPacket(2, kDataBytes - 1)};
      stray.expect =
          atOnce && kind == LineKind::PseudoTerminal ? Expect::EndsHonestly : Expect::Completes;
      all.push_back(stray);
      // The stray byte inside the packet, the packet's last byte left over for the next read.
      Case strayInside{prefix + "_stray_byte_inside_packet", {}, 0, atOnce, kind};
      strayInside.faults.followed = {inPacket(3, 4)};
      strayInside.expect = stray.expect;
      all.push_back(strayInside);
    }
  }
  return all;
}

class AnswerCollision : public ::testing::TestWithParam<Case> {};

TEST_P(AnswerCollision, CompletesWithTheWholeFileOrFailsNeverCompletesShort) {
  const Case& c = GetParam();
  const Outcome run = transmit(c);
  if (run.completed) {
    EXPECT_EQ(run.stored, fileRecords())
        << "the computer reported a success the terminal did not get";
    EXPECT_TRUE(run.terminated);
  }
  if (c.expect == Expect::Completes) {
    EXPECT_TRUE(run.completed);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, AnswerCollision, ::testing::ValuesIn(cases()),
                         [](const auto& test) {
                           std::string name = test.param.name;
                           for (char& ch : name) {
                             if (ch == '-') ch = 'm';
                           }
                           return name;
                         });

}  // namespace
}  // namespace paxlnk::testing
