#pragma once

#include <termios.h>

#include <optional>

namespace paxlnk {

// Parity codes of SWSETUART.
inline constexpr int kParityNone = 0;
inline constexpr int kParityOdd = 8;
inline constexpr int kParityEven = 24;
inline constexpr int kParityMark = 40;
inline constexpr int kParitySpace = 56;

// The termios speed code for a line speed in bit/s: every standard speed this platform's
// <termios.h> defines, from 50 up to 4000000 (B0, hang-up, is not a speed). Empty for any
// other value.
std::optional<speed_t> speedCode(long bitsPerSecond);
// The line speed in bit/s of a termios speed code; 0 for B0 or a code not in the table.
long bitsPerSecond(speed_t code);

// Raw 8-bit mode: every byte value passes unchanged both ways (no CR/LF translation, no
// stripping of the eighth bit, no XON/XOFF, no output processing, no echo, no signals from
// bytes), receiver on, modem status lines ignored, no RTS/CTS flow control, 8 data bits,
// no parity, 1 stop bit, reads that return at once. The speed and HUPCL stay as they were.
void makeRaw(termios& settings);

// Puts parity, data bits (5..8) and stop bits (1 or 2) into the settings; each value that is
// not valid leaves its own part as it was. True when all three were valid. Mark and space
// parity need CMSPAR, which not every platform has.
bool applyCharacterFormat(termios& settings, int parity, int dataBits, int stopBits);

// The bits on the line for one character: start bit, data bits, parity bit, stop bits.
int bitsPerCharacter(const termios& settings);

}  // namespace paxlnk
