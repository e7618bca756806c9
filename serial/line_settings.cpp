/*
 * Translates between plain line parameters and termios settings. Speeds go through one table in
 * both directions, and character formats through helpers that give the flag bits, or nothing for a
 * value that cannot be set. The functions work only on the structure they are given, so nothing
 * reaches a device until the caller applies it.
 */
#include "serial/line_settings.h"

namespace paxlnk {
namespace {

struct SpeedEntry {
  long bitsPerSecond;
  speed_t code;
};

// Both lookups search this table, so a speed added here works in both directions. The #ifdef
// entries exist only where the platform defines the code.
constexpr SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},     {110, B110},   {134, B134},     {150, B150},
    {200, B200},         {300, B300},   {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},       {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
#ifdef B57600
    {57600, B57600},
#endif
#ifdef B115200
    {115200, B115200},
#endif
#ifdef B230400
    {230400, B230400},
#endif
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},
#endif
#ifdef B576000
    {576000, B576000},
#endif
#ifdef B921600
    {921600, B921600},
#endif
#ifdef B1000000
    {1000000, B1000000},
#endif
#ifdef B1152000
    {1152000, B1152000},
#endif
#ifdef B1500000
    {1500000, B1500000},
#endif
#ifdef B2000000
    {2000000, B2000000},
#endif
#ifdef B2500000
    {2500000, B2500000},
#endif
#ifdef B3000000
    {3000000, B3000000},
#endif
#ifdef B3500000
    {3500000, B3500000},
#endif
#ifdef B4000000
    {4000000, B4000000},
#endif
};

#ifdef CMSPAR
constexpr tcflag_t kStickParity = CMSPAR;
#else
// As zero it changes nothing in the masks below, and parityFlags takes it as the sign to refuse
// mark and space.
constexpr tcflag_t kStickParity = 0;
#endif

// The c_cflag parity bits for a parity code, or empty for a code this platform cannot do.
std::optional<tcflag_t> parityFlags(int parity) {
  switch (parity) {
    case kParityNone:
      return tcflag_t{0};
    case kParityOdd:
      return tcflag_t{PARENB | PARODD};
    case kParityEven:
      return tcflag_t{PARENB};
    case kParityMark:
      if (kStickParity == 0) return std::nullopt;
      // With the stick bit set, PARODD no longer means odd: it selects mark (parity bit always 1),
      // and its absence selects space (always 0).
      return tcflag_t{PARENB | PARODD | kStickParity};
    case kParitySpace:
      if (kStickParity == 0) return std::nullopt;
      return tcflag_t{PARENB | kStickParity};
    default:
      return std::nullopt;
  }
}

std::optional<tcflag_t> sizeFlag(int dataBits) {
  switch (dataBits) {
    case 5:
      return tcflag_t{CS5};
    case 6:
      return tcflag_t{CS6};
    case 7:
      return tcflag_t{CS7};
    case 8:
      return tcflag_t{CS8};
    default:
      return std::nullopt;
  }
}

// Clears the whole field before setting it, because CSIZE spans several bits and OR alone would
// mix the old size with the new. `value` must lie within `mask`, or it would set bits outside the
// field.
void replaceBits(tcflag_t& flags, tcflag_t mask, tcflag_t value) {
  flags = (flags & ~mask) | value;
}

}  // namespace

std::optional<speed_t> speedCode(long bitsPerSecondWanted) {
  for (const SpeedEntry& entry : kSpeeds) {
    if (entry.bitsPerSecond == bitsPerSecondWanted) return entry.code;
  }
  return std::nullopt;
}

long bitsPerSecond(speed_t code) {
  for (const SpeedEntry& entry : kSpeeds) {
    if (entry.code == code) return entry.bitsPerSecond;
  }
  return 0;
}

void makeRaw(termios& settings) {
  settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP |
                                             INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
#ifdef IUCLC
  settings.c_iflag &= ~static_cast<tcflag_t>(IUCLC);
#endif
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  replaceBits(settings.c_cflag, CSIZE | PARENB | PARODD | kStickParity | CSTOPB | CRTSCTS, CS8);
  settings.c_cflag |= CLOCAL | CREAD;
  // With ICANON off, VMIN and VTIME both zero make read() return at once with what is there, even
  // if that is nothing.
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
}

// The three parts are applied independently, so a false result may still come with changed
// settings. Parity 8, 9 data bits and 1 stop bit, for instance, set odd parity and one stop bit,
// keep the old size and return false.
bool applyCharacterFormat(termios& settings, int parity, int dataBits, int stopBits) {
  bool allValid = true;
  if (std::optional<tcflag_t> flags = parityFlags(parity)) {
    replaceBits(settings.c_cflag, PARENB | PARODD | kStickParity, *flags);
  } else {
    allValid = false;
  }
  if (std::optional<tcflag_t> flag = sizeFlag(dataBits)) {
    replaceBits(settings.c_cflag, CSIZE, *flag);
  } else {
    allValid = false;
  }
  if (stopBits == 1 || stopBits == 2) {
    replaceBits(settings.c_cflag, CSTOPB, stopBits == 2 ? CSTOPB : 0);
  } else {
    allValid = false;
  }
  return allValid;
}

int bitsPerCharacter(const termios& settings) {
  int dataBits = 8;
  switch (settings.c_cflag & CSIZE) {
    case CS5:
      dataBits = 5;
      break;
    case CS6:
      dataBits = 6;
      break;
    case CS7:
      dataBits = 7;
      break;
    // CS8 ends here and keeps the 8 set above.
    default:
      break;
  }
  // Mark and space count as well, since both are set together with PARENB.
  int parityBits = (settings.c_cflag & PARENB) != 0 ? 1 : 0;
  int stopBits = (settings.c_cflag & CSTOPB) != 0 ? 2 : 1;
  // 8 data bits, no parity and 1 stop bit give 1 + 8 + 0 + 1 = 10; 7 data bits, even parity and 2
  // stop bits give 1 + 7 + 1 + 2 = 11.
  return 1 + dataBits + parityBits + stopBits;
}

}  // namespace paxlnk
