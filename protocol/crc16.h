#pragma once

#include <string_view>

namespace paxlnk {

// The packet check value: CRC-16/X-25 of the bytes with its two bytes exchanged, 0 to 65535
// ("123456789" gives 0x6E90; the empty string gives 0).
unsigned CRC16(std::string_view bytes);

}  // namespace paxlnk
