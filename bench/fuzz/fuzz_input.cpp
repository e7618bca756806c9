/*
 * Turns raw fuzz input into the terminal's bursts: one pass cuts the pieces and joins
 * continuations, a second adds the CRCs.
 */
#include "bench/fuzz/fuzz_input.h"

#include "protocol/crc16.h"
#include "serial/serial_services.h"

namespace paxlnk::fuzz {
namespace {

constexpr std::uint8_t kAppendCrc = 1;
constexpr std::uint8_t kContinues = 2;
constexpr sim::Micros kDelayStep = 1'500'000;

void appendCrc(Burst& burst) {
  // With exactly three bytes the CRC is that of no bytes; with fewer, substr(3) would throw.
  if (burst.bytes.size() < 3) return;
  const unsigned crc = CRC16(std::string_view(burst.bytes).substr(3));
  burst.bytes.push_back(static_cast<char>(SWLOWBYTE(crc)));
  burst.bytes.push_back(static_cast<char>(SWHIGHBYTE(crc)));
}

}  // namespace

std::vector<Burst> readBursts(const std::uint8_t* data, std::size_t size) {
  std::vector<Burst> bursts;
  std::vector<bool> wantsCrc;
  std::size_t at = 0;
  while (at < size) {
    const std::uint8_t flags = data[at++];
    const std::size_t length = at < size ? data[at++] : 0;
    const std::size_t available = std::min(length, size - at);
    const std::string_view piece(reinterpret_cast<const char*>(data + at), available);
    at += available;
    // With no burst to continue, the piece starts one of its own.
    if ((flags & kContinues) != 0 && !bursts.empty()) {
      bursts.back().bytes += piece;
      wantsCrc.back() = (flags & kAppendCrc) != 0;
      continue;
    }
    // Flags 0x0D give (0x0D >> 2) & 0x0F = 3 steps, a delay of 4.5 s.
    bursts.push_back(Burst{Bytes(piece), ((flags >> 2) & 0x0F) * kDelayStep});
    wantsCrc.push_back((flags & kAppendCrc) != 0);
  }
  // Only now is each burst whole, as any piece could have been followed by a continuation.
  for (std::size_t i = 0; i < bursts.size(); ++i) {
    if (wantsCrc[i]) appendCrc(bursts[i]);
  }
  return bursts;
}

}  // namespace paxlnk::fuzz
