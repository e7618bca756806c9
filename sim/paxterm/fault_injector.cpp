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

FaultInjector::Timed FaultInjector::apply(std::string_view bytes) {
  Timed timed;
  Bytes& out = timed.bytes;
  std::size_t& slot = timed.slotCount;
  out.reserve(bytes.size() + 4);
  timed.slots.reserve(bytes.size() + 4);
  if (!rates_.any()) {
    out = Bytes(bytes);
    for (slot = 0; slot < bytes.size(); ++slot) timed.slots.push_back(slot);
    return timed;
  }
  for (char byte : bytes) {
    bool dropped = happens(rates_.drop);
    bool corrupted = happens(rates_.corrupt);
    bool inserted = happens(rates_.insert);
    if (corrupted) {
      auto flip = static_cast<unsigned char>(1 + random_() % 255);  // never 0: always a change
      byte = static_cast<char>(static_cast<unsigned char>(byte) ^ flip);
    }
    if (!dropped) {
      out.push_back(byte);
      timed.slots.push_back(slot);
    }
    ++slot;
    if (inserted) {
      out.push_back(static_cast<char>(random_() & 0xFF));
      timed.slots.push_back(slot++);
    }
    faults_ += (dropped ? 1 : 0) + (corrupted && !dropped ? 1 : 0) + (inserted ? 1 : 0);
  }
  return timed;
}

}  // namespace paxlnk
