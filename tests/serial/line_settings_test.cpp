/*
 * Pins down the translation between plain line parameters and termios values: speeds to and from
 * their codes, format numbers to control flag bits, and those bits back to a character's length on
 * the line. The format tests start from flags that already have bits set, so a bit wrongly left
 * standing shows as clearly as a missing one.
 */
#include "serial/line_settings.h"

#include <gtest/gtest.h>

namespace paxlnk {
namespace {

TEST(SpeedTableTest, StandardSpeedsMapBothWaysOthersDoNot) {
  const struct {
    long bitsPerSecond;
    speed_t code;
  } standard[] = {{50, B50},         {110, B110},       {300, B300},       {1200, B1200},
                  {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
                  {115200, B115200}, {230400, B230400}, {921600, B921600}, {4000000, B4000000}};
  for (const auto& speed : standard) {
    EXPECT_EQ(speedCode(speed.bitsPerSecond), speed.code) << speed.bitsPerSecond;
    EXPECT_EQ(bitsPerSecond(speed.code), speed.bitsPerSecond) << speed.bitsPerSecond;
  }
  // A speed has to match exactly: 19201 is not rounded to 19200. Zero gets no code either,
  // although B0 reads back as 0.
  for (long other : {0L, -1L, 12345L, 19201L, 4000001L}) {
    EXPECT_EQ(speedCode(other), std::nullopt) << other;
  }
  EXPECT_EQ(bitsPerSecond(B0), 0);
}

// The three added bits lie outside kFormatMask, so a format change that spills over into them can
// be detected.
termios withFormatBits(tcflag_t bits) {
  termios settings{};
  settings.c_cflag = bits | CREAD | CLOCAL | HUPCL;
  return settings;
}

constexpr tcflag_t kFormatMask = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;

struct FormatCase {
  int parity;
  int dataBits;
  int stopBits;
  tcflag_t expected;
  friend void PrintTo(const FormatCase& format, std::ostream* out) {
    *out << format.parity << "/" << format.dataBits << "/" << format.stopBits;
  }
};

class CharacterFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(CharacterFormatTest, CodesBecomeTermiosBits) {
  const FormatCase& format = GetParam();
  // Start from the opposite of most settings, so that every bit has to be set or cleared.
  termios settings = withFormatBits(CS5 | CSTOPB | PARENB | PARODD | CMSPAR);
  EXPECT_TRUE(applyCharacterFormat(settings, format.parity, format.dataBits, format.stopBits));
  EXPECT_EQ(settings.c_cflag & kFormatMask, format.expected);
  EXPECT_EQ(settings.c_cflag & ~kFormatMask, tcflag_t{CREAD | CLOCAL | HUPCL});
}

// With CMSPAR the parity bit is constant, so PARODD then selects mark (code 40) or space (code 56)
// rather than odd or even.
INSTANTIATE_TEST_SUITE_P(
    Codes, CharacterFormatTest,
    ::testing::Values(FormatCase{0, 8, 1, CS8}, FormatCase{8, 8, 1, CS8 | PARENB | PARODD},
                      FormatCase{24, 7, 1, CS7 | PARENB},
                      FormatCase{40, 7, 2, CS7 | CSTOPB | PARENB | PARODD | CMSPAR},
                      FormatCase{56, 6, 1, CS6 | PARENB | CMSPAR},
                      FormatCase{0, 5, 2, CS5 | CSTOPB}));

TEST(CharacterFormatTest, InvalidValuesLeaveTheirPartAsItWas) {
  const tcflag_t before = CS7 | PARENB | CSTOPB;
  // Each part is judged alone, and the valid ones still take effect: parity 16 fails and PARENB
  // stays, yet CS7 becomes CS8 and CSTOPB is cleared.
  for (const FormatCase& bad :
       {FormatCase{16, 8, 1, CS8 | PARENB}, FormatCase{-1, 8, 2, CS8 | CSTOPB | PARENB},
        FormatCase{0, 4, 1, CS7}, FormatCase{0, 9, 1, CS7}, FormatCase{0, 8, 0, CS8 | CSTOPB},
        FormatCase{0, 8, 3, CS8 | CSTOPB}}) {
    termios settings = withFormatBits(before);
    EXPECT_FALSE(applyCharacterFormat(settings, bad.parity, bad.dataBits, bad.stopBits))
        << bad.parity << " " << bad.dataBits << " " << bad.stopBits;
    EXPECT_EQ(settings.c_cflag & kFormatMask, bad.expected)
        << bad.parity << " " << bad.dataBits << " " << bad.stopBits;
  }
}

TEST(CharacterFormatTest, BitsPerCharacterCountStartParityAndStop) {
  // The sums are 1 + 8 + 1 = 10, then 1 + 7 + 1 + 2 = 11 with parity and two stop bits, then 1 + 5
  // + 1 = 7.
  EXPECT_EQ(bitsPerCharacter(withFormatBits(CS8)), 10);
  EXPECT_EQ(bitsPerCharacter(withFormatBits(CS7 | PARENB | CSTOPB)), 11);
  EXPECT_EQ(bitsPerCharacter(withFormatBits(CS5)), 7);
}

}  // namespace
}  // namespace paxlnk
