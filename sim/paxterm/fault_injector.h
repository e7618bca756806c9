#pragma once

#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

#include "protocol/packets.h"

namespace paxlnk {

// Per-byte probabilities of the faults a noisy line shows.
struct FaultRates {
  double corrupt = 0;  // the byte arrives with some of its bits flipped
  double drop = 0;     // the byte never arrives
  double insert = 0;   // a stray byte arrives right after it
  bool any() const { return corrupt > 0 || drop > 0 || insert > 0; }
};

// Damages the bytes of one direction of the line. Seeded, so that a run with the same seed
// and the same traffic damages the same bytes in the same way.
class FaultInjector {
 public:
  FaultInjector(FaultRates rates, std::uint64_t seed, int direction);

  // The bytes as the far end receives them, with where each lies on the wire: a dropped byte
  // keeps its slot, empty, and an added byte takes a slot of its own behind the one it follows.
  struct Timed {
    Bytes bytes;
    std::vector<std::size_t> slots;  // of each byte of `bytes`, from 0
    std::size_t slotCount = 0;       // the slots the burst takes on the wire in all
  };
  Timed apply(std::string_view bytes);

  long faultsApplied() const { return faults_; }

 private:
  bool happens(double probability);

  FaultRates rates_;
  std::mt19937_64 random_;
  std::uniform_real_distribution<double> unit_{0.0, 1.0};
  long faults_ = 0;
};

}  // namespace paxlnk
