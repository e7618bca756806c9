/*
 * Gathers the computer's bytes in pending_ until expectedLength() is reached, stores the whole
 * unit and lets the policy answer it. A reply ending in ACK is what accepts the unit; no checksum
 * is tested here. Accepting the sizing packet fills sizing_, which switches the framing to data
 * packets from the next byte on.
 */
#include "sim/virtual_link/receiving_terminal.h"

#include <algorithm>

#include "protocol/read_filling.h"
#include "sim/virtual_link/virtual_link.h"

namespace paxlnk::sim {

void ReceivingTerminal::ready(VirtualLink& link, Micros at) {
  link.terminalSends(Bytes(1, static_cast<char>(NAK)), at);
}

std::size_t ReceivingTerminal::expectedLength() const {
  if (!sizing_) return kSizingPacketLength;
  // fromComputer() stores the byte before asking for the length, so a unit's first byte already
  // decides between termination and data.
  if (!pending_.empty() && pending_[0] == EOT) return kTermination.size();
  const long recordLength = std::max<long>(0, sizing_->recordLength);
  return static_cast<std::size_t>(recordLength + kDataPacketOverhead);
}

void ReceivingTerminal::fromComputer(VirtualLink& link, unsigned char byte) {
  // Framing by counting whole units, it never holds part of one: the filler bytes the computer
  // sends to end a terminal's short read begin no unit here.
  if (pending_.empty() && byte == kFillerByte) {
    fillers_.push_back(static_cast<char>(byte));
    return;
  }
  pending_.push_back(static_cast<char>(byte));
  if (pending_.size() < expectedLength()) return;

  const Kind kind = !sizing_ ? Kind::Sizing : pending_[0] == EOT ? Kind::Termination : Kind::Data;
  units_.push_back({kind, std::move(pending_), link.now()});
  pending_.clear();
  const Unit& unit = units_.back();
  const Reply reply = policy_ ? policy_(unit, units_.size() - 1) : Reply{};
  const bool acknowledged = !reply.bytes.empty() && reply.bytes.back() == ACK;
  if (acknowledged) {
    if (kind == Kind::Sizing) {
      sizing_ = parseSizingBlock(std::string_view(unit.bytes).substr(3, kSizingBlockLength));
    } else if (kind == Kind::Termination) {
      terminated_ = true;
    } else {
      const int number = static_cast<unsigned char>(unit.bytes[1]);
      // lastNumber_ starts at 0, so without the empty test a first packet numbered 0 would pass
      // for a repeat.
      if (records_.empty() || number != lastNumber_) {
        const std::size_t length = unit.bytes.size() - kDataPacketOverhead;
        records_.push_back(unit.bytes.substr(3, length));
        numbers_.push_back(number);
        lastNumber_ = number;
      }
    }
  }
  if (!reply.bytes.empty()) link.terminalSends(reply.bytes, link.now() + reply.delay);
}

}  // namespace paxlnk::sim
