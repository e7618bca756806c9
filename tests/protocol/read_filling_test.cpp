// A TRANSMIT through a lost or an added byte, against a terminal that reads fixed lengths and
// never skips a byte: whichever byte of a data packet the line loses or adds one behind, the
// computer fills the terminal's read out and brings it back into step in well under the ten
// seconds of a read running out, and the fillers never begin a read the terminal could take
// for the end, wherever the packet carries a 0x04. The one way the terminal takes the end
// early is the line's own: a 0x04 that the fault itself puts at the start of a read (the
// packet's last byte pushed into the next read by an added byte, the number byte made first
// by a lost SOH); then the computer must fail and say so. Once the terminal's answers have
// shown how soon it answers, a lost byte costs less than the line's quiet; a terminal merely
// slow to answer is sent no filler, and one slow only once loses nothing by the one it gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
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

constexpr long kRecordLength = 16;
constexpr std::size_t kDataBytes = kRecordLength + kDataPacketOverhead;
constexpr int kRecords = 8;

enum class Fault { Lost, Added };

struct Transfer {
  bool completed = false;
  std::vector<Bytes> stored;
  bool terminated = false;
  Micros took = 0;            // from the terminal's NAK to the end of the transfer
  std::size_t bytesSent = 0;  // by the computer
  Bytes answers;              // the terminal's
  bool gaveUp = false;        // the terminal's ten refusals in a row ran out
};

// Eight records; the one in data packet `packet` carries 0x04 where byte `eotAt` of the packet
// lies (a record byte, or one of the CRC bytes, the record chosen so that it is 0x04); the
// packet number byte is 0x04 in data packet 4.
std::vector<Bytes> fileRecords(int packet, std::size_t eotAt) {
  std::vector<Bytes> records;
  for (int i = 0; i < kRecords; ++i)
    records.emplace_back(kRecordLength, static_cast<char>('A' + i));
  Bytes& record = records[static_cast<std::size_t>(packet - 1)];
  if (eotAt >= 3 && eotAt < 3 + kRecordLength) {
    record[eotAt - 3] = static_cast<char>(EOT);
  } else if (eotAt >= 3 + kRecordLength) {
    const std::size_t crcByte = eotAt - 3 - kRecordLength;
    for (int variant = 0; variant < 65536; ++variant) {
      record[0] = static_cast<char>(variant & 0xFF);
      record[1] = static_cast<char>(variant >> 8);
      if (crcBytes(record)[crcByte] == static_cast<char>(EOT)) break;
    }
    EXPECT_EQ(crcBytes(record)[crcByte], static_cast<char>(EOT));
  }
  return records;
}

// Where byte `offset` of data packet `number`, sent once, lies in the computer's stream.
std::size_t inPacket(int number, std::size_t offset) {
  return kSizingPacketLength + static_cast<std::size_t>(number - 1) * kDataBytes + offset;
}

Transfer transmit(const std::vector<Bytes>& records, const TimedReceivingTerminal::Faults& faults,
                  bool answerAtOnce, LineKind kind, Micros replyDelay = 200) {
  sim::VirtualRig rig;
  rig.line.setLineKind(kind);
  rig.line.keepTranscript(true);
  rig.serial.SWSETUART(0, 19200, 0, 8, 1);
  TimedReceivingTerminal terminal;
  terminal.answerAtOnce(answerAtOnce);
  terminal.setReplyDelay(replyDelay);
  terminal.setFaults(faults);
  rig.line.setTerminal(&terminal);
  const Micros readyAt = VirtualClock::seconds(1.2);
  terminal.ready(rig.line, readyAt);
  std::string content;
  for (const Bytes& record : records) content += record + "\r\n";
  rig.files.addFile("DATA.TXT", content);
  TransmitTransfer transmitting(rig.link);
  const auto count = static_cast<double>(records.size());
  const std::optional<bool> result =
      transmitting.PIT_TRAN(0, "DATA.TXT", static_cast<double>(records.front().size()), count);
  const Micros took = rig.clock.now() - readyAt;
  rig.serial.SWWAIT(40);  // the terminal's last answers go out
  return {result.value_or(false),
          terminal.records(),
          terminal.terminated(),
          took,
          rig.line.sentBy(sim::Side::Computer).size(),
          terminal.answers(),
          terminal.gaveUp()};
}

struct Setting {
  bool answerAtOnce;
  LineKind kind;
  std::string name() const {
    return std::string(kind == LineKind::SerialHardware ? "uart" : "pty") +
           (answerAtOnce ? ", answering at once" : ", dropping before it answers");
  }
};

const Setting kSettings[] = {{false, LineKind::SerialHardware},
                             {true, LineKind::SerialHardware},
                             {false, LineKind::PseudoTerminal},
                             {true, LineKind::PseudoTerminal}};

// The clean transfer's time, and how much longer one with a fault may take: far less than the
// ten seconds a terminal's read takes to run out.
constexpr Micros kLongestRecovery = 1'000'000;
// What a lost byte costs at most once the terminal's answers to three data packets have shown
// how soon it answers: less than the line's quiet (three ticks), the least it cost before.
constexpr Micros kPromptLostByteRecovery = 3 * 54'925;
// The first data packet whose stall the terminal's answers have shortened.
constexpr int kFirstPromptPacket = 4;

TEST(ReadFilling, EveryOffsetOfALostOrAddedByteWithTheEotByteInEveryPosition) {
  int completed = 0;
  int endedOnTheLinesEot = 0;
  Micros slowest = 0;
  Micros slowestPromptLoss = 0;
  for (const Setting& setting : kSettings) {
    for (std::size_t eotAt = 1; eotAt < kDataBytes; ++eotAt) {
      if (eotAt == 2) continue;  // a complement 0x04 is packet 251's, beyond this file
      // The packet number 0x04 is packet 4's; every other position is packet 2's, before the
      // terminal's answers have shown how soon it answers, and packet 7's, after.
      for (const int packet : eotAt == 1 ? std::vector<int>{4} : std::vector<int>{2, 7}) {
        const std::vector<Bytes> records = fileRecords(packet, eotAt);
        const Transfer clean = transmit(records, {}, setting.answerAtOnce, setting.kind);
        ASSERT_TRUE(clean.completed) << setting.name();
        for (const Fault fault : {Fault::Lost, Fault::Added}) {
          for (std::size_t offset = 0; offset < kDataBytes; ++offset) {
            SCOPED_TRACE(setting.name() + ", 0x04 at byte " + std::to_string(eotAt) +
                         " of packet " + std::to_string(packet) + ", byte " +
                         std::to_string(offset) + (fault == Fault::Lost ? " lost" : " followed"));
            TimedReceivingTerminal::Faults faults;
            (fault == Fault::Lost ? faults.dropped : faults.followed) = {inPacket(packet, offset)};
            const Transfer run = transmit(records, faults, setting.answerAtOnce, setting.kind);
            // What the line alone makes the first byte of a terminal's read.
            const bool linesOwnEot = (fault == Fault::Added && eotAt == kDataBytes - 1) ||
                                     (fault == Fault::Lost && offset == 0 && eotAt == 1);
            if (run.completed) {
              ASSERT_EQ(run.stored, records) << "a success the terminal did not get";
              ASSERT_TRUE(run.terminated);
              ASSERT_LE(run.took, clean.took + kLongestRecovery);
              // The short read filled out, or the copy the byte was added to and the read its
              // last byte then began.
              const auto refusals =
                  std::count(run.answers.begin() + 1, run.answers.end(), static_cast<char>(NAK));
              ASSERT_LE(refusals, fault == Fault::Lost ? 1 : 2);
              if (fault == Fault::Lost && packet >= kFirstPromptPacket) {
                ASSERT_LT(run.took - clean.took, kPromptLostByteRecovery);
                slowestPromptLoss = std::max(slowestPromptLoss, run.took - clean.took);
              }
              slowest = std::max(slowest, run.took - clean.took);
              ++completed;
            } else {
              ASSERT_TRUE(linesOwnEot) << "failed where it should have come back into step";
              ++endedOnTheLinesEot;
            }
          }
        }
      }
    }
  }
  // Every case ran, and the line's own 0x04 at the start of a read ended some.
  EXPECT_EQ(completed + endedOnTheLinesEot, 4 * (1 + 18 * 2) * 2 * static_cast<int>(kDataBytes));
  EXPECT_GT(endedOnTheLinesEot, 0);
  std::printf(
      "%d completed, %d ended on the line's own 0x04; slowest recovery %.3f s over the clean "
      "transfer, of a lost byte once the terminal was seen prompt %.3f s\n",
      completed, endedOnTheLinesEot, static_cast<double>(slowest) / 1e6,
      static_cast<double>(slowestPromptLoss) / 1e6);
}

// A terminal merely slow to answer, within the line's quiet: its answers show it, and it is
// sent nothing but its packets, each once. One that answers at once and then once slowly gets
// a filler, which costs a terminal that drops what came before it answers nothing and one that
// keeps it a recovery, the file whole either way.
TEST(ReadFilling, ATerminalSlowToAnswerIsSentNoFillerAndOneSlowOnceLosesNothing) {
  const std::vector<Bytes> records = fileRecords(2, 5);
  const std::size_t cleanBytes =
      kSizingPacketLength + kRecords * kDataBytes + 4;  // and the four EOTs
  for (const Setting& setting : kSettings) {
    for (const Micros replyDelay : {Micros{30'000}, Micros{100'000}, Micros{150'000}}) {
      SCOPED_TRACE(setting.name() + ", answering " + std::to_string(replyDelay) + " us late");
      const Transfer run = transmit(records, {}, setting.answerAtOnce, setting.kind, replyDelay);
      ASSERT_TRUE(run.completed);
      EXPECT_EQ(run.stored, records);
      EXPECT_EQ(run.bytesSent, cleanBytes);
      EXPECT_EQ(run.answers.find(static_cast<char>(NAK), 1), Bytes::npos);
    }
    SCOPED_TRACE(setting.name() + ", packet 6 answered 150 ms late");
    TimedReceivingTerminal::Faults faults;
    faults.answersLate = {{7, 150'000}};  // the NAK when ready, the sizing packet's ACK, ...
    const Transfer run = transmit(records, faults, setting.answerAtOnce, setting.kind);
    ASSERT_TRUE(run.completed);
    EXPECT_EQ(run.stored, records);
    EXPECT_GT(run.bytesSent, cleanBytes);  // the filler
    if (!setting.answerAtOnce) {
      EXPECT_EQ(run.bytesSent, cleanBytes + 1);
    }
  }
}

// A data packet's answer lost or damaged on its way: the terminal waits in its next read,
// which the fillers fill out one at a time; refused, it reads the copy sent again whole (a
// repeat, when its lost answer was an ACK). Far sooner than the ten-second wait.
TEST(ReadFilling, ALostOrDamagedAnswerCostsAFilledReadNotATenSecondWait) {
  const std::vector<Bytes> records = fileRecords(2, 5);
  for (const Setting& setting : kSettings) {
    const Transfer clean = transmit(records, {}, setting.answerAtOnce, setting.kind);
    for (const bool damaged : {false, true}) {
      for (int packet = 1; packet <= kRecords; ++packet) {
        for (const bool refusedFirst : {false, true}) {
          SCOPED_TRACE(setting.name() + ", the answer to packet " + std::to_string(packet) +
                       (refusedFirst ? ", a NAK," : ", an ACK,") +
                       (damaged ? " damaged" : " lost"));
          TimedReceivingTerminal::Faults faults;
          // The terminal's answers: its NAK when ready, the sizing packet's ACK, then one a
          // data packet; one more before where the packet is damaged first.
          std::size_t answer = 1 + static_cast<std::size_t>(packet);
          if (refusedFirst) faults.damaged = {inPacket(packet, 5)};
          (damaged ? faults.answersDamaged : faults.answersDropped) = {answer};
          const Transfer run = transmit(records, faults, setting.answerAtOnce, setting.kind);
          ASSERT_TRUE(run.completed);
          ASSERT_EQ(run.stored, records);
          ASSERT_LE(run.took, clean.took + kLongestRecovery);
        }
      }
    }
  }
}

// Two bytes added to one copy, at every pair of offsets: the terminal's read holds two bytes of
// it, and the next copy, its last byte held back, leaves one of its own over; the copy after
// that goes the same way and puts the terminal in step. Three refusals, where the added bytes
// themselves put no 0x04 first in a read.
TEST(ReadFilling, TwoBytesAddedToOneCopyCostThreeRefusals) {
  const std::vector<Bytes> records = fileRecords(2, 5);
  int completed = 0;
  for (const Setting& setting : kSettings) {
    for (std::size_t first = 0; first < kDataBytes; ++first) {
      for (std::size_t second = first + 1; second < kDataBytes; ++second) {
        SCOPED_TRACE(setting.name() + ", bytes added behind bytes " + std::to_string(first) +
                     " and " + std::to_string(second));
        TimedReceivingTerminal::Faults faults;
        faults.followed = {inPacket(2, first), inPacket(2, second)};
        const Transfer run = transmit(records, faults, setting.answerAtOnce, setting.kind);
        ASSERT_TRUE(run.completed);
        ASSERT_EQ(run.stored, records);
        EXPECT_LE(std::count(run.answers.begin() + 1, run.answers.end(), static_cast<char>(NAK)),
                  3);
        ++completed;
      }
    }
  }
  EXPECT_EQ(completed, 4 * static_cast<int>(kDataBytes * (kDataBytes - 1) / 2));
}

// A byte the line adds behind a held-back copy's last byte but one that happens to be the
// packet's last byte: the terminal reads the packet whole and acknowledges it before the
// computer's last byte goes, which is then never sent; the record is counted and stored once.
TEST(ReadFilling, AnAddedByteThatIsTheHeldBackLastByteCompletesThePacket) {
  std::vector<Bytes> records = fileRecords(2, 5);
  // The stray byte the virtual line adds (0xA5) made packet 2's last byte.
  Bytes& record = records[1];
  for (int variant = 0; variant < 65536; ++variant) {
    record[0] = static_cast<char>(variant & 0xFF);
    record[1] = static_cast<char>(variant >> 8);
    if (static_cast<unsigned char>(crcBytes(record)[1]) == 0xA5) break;
  }
  ASSERT_EQ(static_cast<unsigned char>(crcBytes(record)[1]), 0xA5);
  const std::size_t cleanBytes = kSizingPacketLength + kRecords * kDataBytes + 4;
  for (const Setting& setting : kSettings) {
    SCOPED_TRACE(setting.name());
    TimedReceivingTerminal::Faults faults;
    // Copy 1 gets a byte added (its last byte begins the next read), copy 2's held-back bytes
    // end that read, and copy 3's last byte but one is followed by the stray.
    const std::size_t copy1 = inPacket(2, 0);
    faults.followed = {copy1 + 5, copy1 + kDataBytes + (kDataBytes - 1) + (kDataBytes - 2)};
    const Transfer run = transmit(records, faults, setting.answerAtOnce, setting.kind);
    ASSERT_TRUE(run.completed);
    EXPECT_EQ(run.stored, records);
    EXPECT_EQ(run.bytesSent, cleanBytes + 2 * (kDataBytes - 1));
  }
}

// Positions from 0 below `end`, each drawn with probability `rate`.
std::vector<std::size_t> drawn(std::mt19937& draw, std::size_t end, double rate) {
  std::vector<std::size_t> positions;
  std::geometric_distribution<std::size_t> gap(rate);
  for (std::size_t at = gap(draw); at < end; at += gap(draw) + 1) positions.push_back(at);
  return positions;
}

// Lost, damaged and added bytes at one in a thousand each, and answers lost and damaged as
// often, over transfers of 300 records of 80 bytes of every value: the terminal's ten refusals
// in a row last through an added byte, a lost answer and another added byte close together,
// and every transfer completes with the file whole, but where the line itself put a 0x04 first
// in a terminal's read, which it takes for the end.
TEST(ReadFilling, AllThreeFaultsAtOneInAThousandEachTransferCompletes) {
  constexpr int kTransfers = 40;
  constexpr std::size_t kRecordsEach = 300;
  constexpr double kRate = 1e-3;
  int completed = 0;
  int endedOnTheLinesEot = 0;
  for (int seed = 1; seed <= kTransfers; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 draw(static_cast<std::mt19937::result_type>(seed));
    std::vector<Bytes> records;
    std::uniform_int_distribution<int> byteValue(0, 255);
    for (std::size_t i = 0; i < kRecordsEach; ++i) {
      Bytes record(80, ' ');
      for (char& c : record) c = static_cast<char>(byteValue(draw));
      // The computer cuts its file at CR LF.
      for (std::size_t at = record.find("\r\n"); at != Bytes::npos; at = record.find("\r\n"))
        record[at + 1] = 'x';
      if (record.back() == '\r') record.back() = 'x';
      records.push_back(std::move(record));
    }
    const std::size_t stream = 2 * kRecordsEach * 85;
    TimedReceivingTerminal::Faults faults;
    faults.dropped = drawn(draw, stream, kRate);
    faults.damaged = drawn(draw, stream, kRate);
    faults.followed = drawn(draw, stream, kRate);
    faults.answersDropped = drawn(draw, 2 * kRecordsEach, kRate);
    faults.answersDamaged = drawn(draw, 2 * kRecordsEach, kRate);
    for (const bool answerAtOnce : {false, true}) {
      SCOPED_TRACE(answerAtOnce ? "answering at once" : "dropping before it answers");
      const Transfer run = transmit(records, faults, answerAtOnce, LineKind::PseudoTerminal);
      ASSERT_FALSE(run.gaveUp) << "the terminal's refusals in a row ran out";
      if (run.completed) {
        ASSERT_EQ(run.stored, records);
        ++completed;
      } else {
        // The terminal took the end: what it holds is the start of the file.
        ASSERT_TRUE(run.terminated);
        ASSERT_LT(run.stored.size(), records.size());
        ASSERT_TRUE(std::equal(run.stored.begin(), run.stored.end(), records.begin()));
        ++endedOnTheLinesEot;
      }
    }
  }
  std::printf("%d completed, %d ended where the terminal took a 0x04 for the end\n", completed,
              endedOnTheLinesEot);
  EXPECT_GT(completed, 2 * kTransfers * 3 / 4);
}

}  // namespace
}  // namespace paxlnk::testing
