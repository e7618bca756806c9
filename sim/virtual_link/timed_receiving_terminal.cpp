/*
 * Receives a file through timed reads, moving from handshake to sizing, data and then done or
 * given up. beginRead() opens a read, which ends either in tryToComplete(), once enough bytes are
 * held, or in readRanOut(); finishRead() then judges the unit and schedules the reply, after which
 * the next read begins. Incoming bytes collect in held_ even between reads. Faults are chosen by
 * position, counting the computer's bytes and this terminal's answers separately from 0.
 */
#include "sim/virtual_link/timed_receiving_terminal.h"

#include <algorithm>

#include "protocol/control_bytes.h"
#include "protocol/crc16.h"
#include "protocol/data_packet_check.h"
#include "protocol/sizing_packet_check.h"
#include "protocol/timing.h"
#include "sim/virtual_link/virtual_link.h"

namespace paxlnk::sim {
namespace {

// The terminal offers itself every two seconds until the sizing packet begins.
constexpr long kHandshakeReadTicks = secondsToTicks(2);
constexpr unsigned char kStrayByte = 0xA5;
constexpr unsigned char kDamage = 0x20;

bool contains(const std::vector<std::size_t>& positions, std::size_t position) {
  return std::find(positions.begin(), positions.end(), position) != positions.end();
}

}  // namespace

void TimedReceivingTerminal::ready(VirtualLink& link, Micros at) {
  link.at(at, [this](VirtualLink& line) {
    answer(line, NAK);
    beginRead(line);
  });
}

// Includes the SOH in the sizing stage. A negative record length counts as 0, leaving just the
// packet overhead.
std::size_t TimedReceivingTerminal::readLength() const {
  if (stage_ == Stage::Sizing) return kSizingPacketLength;
  return static_cast<std::size_t>(std::max(0L, recordLength_) + kDataPacketOverhead);
}

void TimedReceivingTerminal::beginRead(VirtualLink& link) {
  reading_ = true;
  // Each read gets a new number, so the timer of an earlier read can be told apart when it fires.
  const long generation = ++generation_;
  const long ticks =
      stage_ == Stage::Handshake ? kHandshakeReadTicks : secondsToTicks(kReadSeconds);
  // The end falls on a tick boundary, shifted by skew_: a read begun partway through tick 100 with
  // n ticks ends at the start of tick 100 + n, a little less than n full ticks later.
  const Micros runsOut =
      VirtualClock::startOfTick(VirtualClock::tickAt(link.now()) + ticks) + skew_;
  link.at(runsOut, [this, generation](VirtualLink& line) { readRanOut(line, generation); });
  // Bytes may already be waiting in held_, and no later byte might come to trigger the check.
  tryToComplete(link);
}

void TimedReceivingTerminal::fromComputer(VirtualLink& link, unsigned char byte) {
  // Dropped bytes use up a position too, so the later fault positions don't shift. A replacement
  // is applied after damage and wins over it.
  const std::size_t position = fromComputer_++;
  if (contains(faults_.dropped, position)) return;
  if (contains(faults_.damaged, position)) byte ^= kDamage;
  for (const auto& [at, value] : faults_.replaced) {
    if (at == position) byte = value;
  }
  held_.push_back(static_cast<char>(byte));
  if (contains(faults_.followed, position)) held_.push_back(static_cast<char>(kStrayByte));
  if (stage_ == Stage::Done) linger(link);
  if (reading_) tryToComplete(link);
}

void TimedReceivingTerminal::linger(VirtualLink& link) {
  // Finished: every EOT read is taken for the termination again.
  for (char taken : held_) {
    if (static_cast<unsigned char>(taken) == EOT) answer(link, ACK);
  }
  held_.clear();
}

// Called when a byte arrives during a read and when a read begins. In the handshake, whatever
// precedes the first SOH is thrown away.
void TimedReceivingTerminal::tryToComplete(VirtualLink& link) {
  if (stage_ == Stage::Handshake) {
    const std::size_t soh = held_.find(static_cast<char>(SOH));
    if (soh == Bytes::npos) {
      held_.clear();
      return;
    }
    held_.erase(0, soh);
    stage_ = Stage::Sizing;
    beginRead(link);  // the sizing packet's read, its SOH already in
    return;
  }
  // An EOT is taken on its own, since waiting for a full data packet's length would leave it to
  // the timeout.
  if (stage_ == Stage::Data && !held_.empty() && byteAt(held_, 0) == EOT) {
    held_.erase(0, 1);
    finishRead(link, Bytes(1, static_cast<char>(EOT)), true);
    return;
  }
  if (held_.size() < readLength()) return;
  Bytes unit = held_.substr(0, readLength());
  held_.erase(0, readLength());
  finishRead(link, std::move(unit), true);
}

void TimedReceivingTerminal::readRanOut(VirtualLink& link, long generation) {
  // Both tests are needed: a read that completed keeps its number until the next one begins, and
  // only reading_ shows it is over.
  if (generation != generation_ || !reading_) return;
  if (stage_ == Stage::Handshake) {
    held_.clear();
    answer(link, NAK);
    beginRead(link);
    return;
  }
  Bytes unit = std::move(held_);
  held_.clear();
  finishRead(link, std::move(unit), false);
}

void TimedReceivingTerminal::finishRead(VirtualLink& link, Bytes unit, bool complete) {
  reading_ = false;
  int reply = NAK;
  bool progressed = false;  // a sizing packet or a new record accepted
  if (stage_ == Stage::Sizing) {
    // The checker gets the unit without its first byte, which is compared with SOH separately. A
    // timed-out read may be empty, and substr(1) would then throw.
    const CheckedSizingPacket checked =
        checkSizingPacket(std::string_view(unit).substr(unit.empty() ? 0 : 1), complete);
    if (!unit.empty() && byteAt(unit, 0) == SOH && checked.kind == SizingPacketKind::Good) {
      recordLength_ = parseSizingBlock(checked.block).recordLength;
      stage_ = Stage::Data;
      reply = ACK;
      progressed = true;
    }
  } else if (unit.size() == 1 && byteAt(unit, 0) == EOT && complete) {
    terminated_ = true;
    stage_ = Stage::Done;
    reply = ACK;
    progressed = true;
  } else {
    const CheckedDataPacket checked = checkDataPacket(unit, complete, expected_);
    if (checked.kind == DataPacketKind::Good) {
      records_.emplace_back(checked.record);
      expected_ = nextPacketNumber(expected_);
      reply = ACK;
      progressed = true;
    } else if (checked.kind == DataPacketKind::Repeat) {
      // The computer evidently missed the earlier ACK, so it gets another, but the record isn't
      // stored again and expected_ stays.
      reply = ACK;
    }
  }
  // Ten reads in a row without a step forward (a repeat is none) and the terminal gives up.
  refusalsInARow_ = progressed ? 0 : refusalsInARow_ + 1;
  if (refusalsInARow_ >= kAttempts) stage_ = Stage::GivenUp;
  gaveUp_ = stage_ == Stage::GivenUp;
  Micros delay = replyDelay_;
  for (const auto& [at, late] : faults_.answersLate) {
    // answerCount_ is the position the next answer will take. With replyDelay_ at 1000, an entry
    // of 5000 for it gives 6000.
    if (at == answerCount_) delay += late;
  }
  link.at(link.now() + delay, [this, reply](VirtualLink& line) {
    // Unless answerAtOnce_ is set, whatever arrived during the reply delay is lost; otherwise it
    // counts toward the next read.
    if (!answerAtOnce_) held_.clear();
    answer(line, reply);
    // The last refusal is still answered before the terminal stops reading.
    if (stage_ == Stage::GivenUp) return;
    if (stage_ == Stage::Done) {
      linger(line);
      return;
    }
    beginRead(line);
  });
}

void TimedReceivingTerminal::answer(VirtualLink& link, int reply) {
  // A dropped answer still takes a position, and answers_ keeps the intended byte: a damaged ACK
  // is recorded as 0x06 but sent as 0x86.
  const std::size_t position = answerCount_++;
  answers_.push_back(static_cast<char>(reply));
  if (contains(faults_.answersDropped, position)) return;
  const int sent = contains(faults_.answersDamaged, position) ? reply ^ 0x80 : reply;
  link.terminalSends(Bytes(1, static_cast<char>(sent)));
}

}  // namespace paxlnk::sim
