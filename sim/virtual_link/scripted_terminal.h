#pragma once

#include <cstddef>
#include <vector>

#include "protocol/packets.h"
#include "sim/virtual_link/terminal.h"
#include "sim/virtual_link/virtual_clock.h"

namespace paxlnk::sim {

// A terminal that follows a script whatever the computer says: after the n-th byte from the
// computer it sends the n-th entry (an empty entry sends nothing). For dialogues written out
// in full, and for feeding arbitrary bytes to the receive side.
class ScriptedTerminal final : public Terminal {
 public:
  explicit ScriptedTerminal(std::vector<Bytes> script, Micros replyDelay = 1000)
      : script_(std::move(script)), replyDelay_(replyDelay) {}

  void fromComputer(VirtualLink& link, unsigned char byte) override;

  // Every byte from the computer so far.
  const Bytes& heard() const { return heard_; }

 private:
  std::vector<Bytes> script_;
  Micros replyDelay_;
  Bytes heard_;
};

}  // namespace paxlnk::sim
