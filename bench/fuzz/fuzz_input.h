#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/packets.h"
#include "sim/virtual_link/virtual_clock.h"

namespace paxlnk::fuzz {

// One burst the terminal sends: its bytes and how long after its cue it starts.
struct Burst {
  Bytes bytes;
  sim::Micros delay = 0;
};

// A fuzz input read as the terminal's side of a dialogue: a sequence of bursts, each written
// as a flags byte, a length byte and that many bytes:
//   flags bit 0     append the CRC bytes of the burst's bytes after the first three, so that
//                   a mutated packet (SOH, number, complement, contents) can still be good;
//   flags bit 1     this piece continues the burst before it (a packet longer than 255
//                   bytes); its bit 0 then asks for the CRC of the whole burst;
//   flags bits 2-5  start the burst that many times 1.5 s after its cue, so that the
//                   computer's ten-second waits run out (bits 2-5 all set: 22.5 s);
//   the other bits  unused.
// The input ends wherever it ends: a short last burst is cut, a missing length is 0.
std::vector<Burst> readBursts(const std::uint8_t* data, std::size_t size);

}  // namespace paxlnk::fuzz
