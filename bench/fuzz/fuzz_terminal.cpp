/*
 * Plays the fuzzer's bursts in order, one per cue, while recording what the computer sends.
 */
#include "bench/fuzz/fuzz_terminal.h"

#include "sim/virtual_link/virtual_link.h"

namespace paxlnk::fuzz {

void FuzzTerminal::start(sim::VirtualLink& link) {
  sendNext(link);
}

void FuzzTerminal::fromComputer(sim::VirtualLink& link, unsigned char byte) {
  heard_.push_back(static_cast<char>(byte));
  if (link.transmitQueued() == 0) sendNext(link);
}

void FuzzTerminal::sendNext(sim::VirtualLink& link) {
  if (next_ >= bursts_.size()) return;
  const Burst& burst = bursts_[next_++];
  // An empty burst still uses up its cue, leaving that packet unanswered.
  if (!burst.bytes.empty()) link.terminalSends(burst.bytes, link.now() + burst.delay);
}

}  // namespace paxlnk::fuzz
