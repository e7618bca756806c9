/*
 * Builds the CRC table at compile time, then folds the input through it one byte at a time.
 */
#include "protocol/crc16.h"

#include <array>
#include <cstdint>

namespace paxlnk {
namespace {

// Reflected CRC-16/X-25 table (polynomial 0x1021 processed as 0x8408).
constexpr std::array<std::uint16_t, 256> makeTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    std::uint16_t c = static_cast<std::uint16_t>(byte);
    for (int bit = 0; bit < 8; ++bit)
      c = (c & 1) ? static_cast<std::uint16_t>((c >> 1) ^ 0x8408) : c >> 1;
    table[byte] = c;
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> kTable = makeTable();

}  // namespace

unsigned CRC16(std::string_view bytes) {
  // A shortcut only: with no bytes, 0xFFFF ^ 0xFFFF would give 0 as well.
  if (bytes.empty()) return 0;
  std::uint16_t c = 0xFFFF;
  for (unsigned char b : bytes) c = static_cast<std::uint16_t>((c >> 8) ^ kTable[(c ^ b) & 0xFF]);
  c = static_cast<std::uint16_t>(c ^ 0xFFFF);
  // The low byte moves to the top: 0x906E for "123456789" is returned as 0x6E90.
  return static_cast<unsigned>((c & 0xFF) << 8 | (c >> 8));
}

}  // namespace paxlnk
