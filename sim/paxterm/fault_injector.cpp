#include "sim/paxterm/fault_injector.h"

namespace paxlnk {

FaultInjector::FaultInjector(FaultRates rates, std::uint64_t seed, int direction) : rates_(rates) {
  std::seed_seq sequence{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                         static_cast<std::uint32_t>(direction)};
  random_.seed(sequence);
}

bool FaultInjector::happens(double probability) {
  // Every enabled fault draws for every byte, hit or not, so that the faults one byte gets do
  // not shift the draws of the bytes after it.
  return probability > 0 && unit_(random_) < probability;
}

Bytes FaultInjector::apply(std::string_view bytes) {
  if (!rates_.any()) return Bytes(bytes);
  Bytes out;
  out.reserve(bytes.size() + 4);
  for (char byte : bytes) {
    bool dropped = happens(rates_.drop);
    bool corrupted = happens(rates_.corrupt);
    bool inserted = happens(rates_.insert);
    if (corrupted) {
      auto flip = static_cast<unsigned char>(1 + random_() % 255);  // never 0: always a change
      byte = static_cast<char>(static_cast<unsigned char>(byte) ^ flip);
    }
    if (!dropped) out.push_back(byte);
    if (inserted) out.push_back(static_cast<char>(random_() & 0xFF));
    faults_ += (dropped ? 1 : 0) + (corrupted && !dropped ? 1 : 0) + (inserted ? 1 : 0);
  }
  return out;
}

}  // namespace paxlnk
