#pragma once

#include <cstddef>
#include <vector>

#include "bench/fuzz/fuzz_input.h"
#include "sim/virtual_link/terminal.h"

namespace paxlnk::fuzz {

// The terminal as the fuzzer plays it: the first burst goes on the line at the start, and
// each later one when the computer has finished sending something (the last byte it had
// queued has arrived): a single ACK or NAK in a receive, a whole packet in a transmit. So
// every reply, in time and content, is the fuzzer's choice.
class FuzzTerminal final : public sim::Terminal {
 public:
  explicit FuzzTerminal(std::vector<Burst> bursts) : bursts_(std::move(bursts)) {}

  void start(sim::VirtualLink& link);
  void fromComputer(sim::VirtualLink& link, unsigned char byte) override;

  std::size_t burstCount() const { return bursts_.size(); }
  // Every byte the computer sent, in order.
  const Bytes& heard() const { return heard_; }

 private:
  void sendNext(sim::VirtualLink& link);

  std::vector<Burst> bursts_;
  std::size_t next_ = 0;
  Bytes heard_;
};

}  // namespace paxlnk::fuzz
