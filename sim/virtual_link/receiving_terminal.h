#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "protocol/control_bytes.h"
#include "protocol/packets.h"
#include "sim/virtual_link/terminal.h"
#include "sim/virtual_link/virtual_clock.h"

namespace paxlnk::sim {

// The terminal's side of a TRANSMIT: it takes a file from the computer. ready() sends the NAK
// that says it is ready. It then frames what the computer sends by counting: the sizing
// packet (133 bytes) until one has been acknowledged, then data packets of record length + 5
// bytes, or the termination when a unit begins with EOT. Each complete unit is answered as the
// reply policy says (ACK after a millisecond unless told otherwise).
class ReceivingTerminal final : public Terminal {
 public:
  enum class Kind { Sizing, Data, Termination };
  struct Unit {
    Kind kind;
    Bytes bytes;
    Micros time;  // when its last byte arrived
  };
  // The bytes to answer with (none for silence), and when.
  struct Reply {
    Bytes bytes = Bytes(1, static_cast<char>(ACK));
    Micros delay = 1000;
  };
  using Policy = std::function<Reply(const Unit& unit, std::size_t index)>;

  ReceivingTerminal() = default;
  void setPolicy(Policy policy) { policy_ = std::move(policy); }
  void ready(VirtualLink& link, Micros at);

  void fromComputer(VirtualLink& link, unsigned char byte) override;

  const std::vector<Unit>& units() const { return units_; }
  // What was accepted: the sizing block, and the record of each data packet answered ACK
  // whose number follows the one before (a repeat is not counted twice).
  const std::optional<SizingInfo>& sizing() const { return sizing_; }
  const std::vector<Bytes>& records() const { return records_; }
  const std::vector<int>& packetNumbers() const { return numbers_; }
  bool terminated() const { return terminated_; }
  // The filler bytes that came between units.
  const Bytes& fillers() const { return fillers_; }

 private:
  std::size_t expectedLength() const;

  Policy policy_;
  Bytes pending_;
  Bytes fillers_;
  std::vector<Unit> units_;
  std::optional<SizingInfo> sizing_;
  std::vector<Bytes> records_;
  std::vector<int> numbers_;
  int lastNumber_ = 0;
  bool terminated_ = false;
};

}  // namespace paxlnk::sim
