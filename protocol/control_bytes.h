/*
 * Framing and answer bytes, kept as ints to compare with received values.
 */
#pragma once

namespace paxlnk {

inline constexpr int SOH = 1;
inline constexpr int EOT = 4;
inline constexpr int ACK = 6;
inline constexpr int NAK = 21;

}  // namespace paxlnk
