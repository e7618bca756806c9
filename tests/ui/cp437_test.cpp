// The code page 437 glyphs the screen is shown with.
#include "ui/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace paxlnk {
namespace {

// A sample of codes with glyphs written out by hand, independent of the code points that the next
// test compares against. 0xFF is given as an escape because a no-break space looks like a plain
// one in the source.
TEST(Cp437Test, GlyphsOfTheScreensCharactersInUtf8) {
  const struct {
    std::uint8_t code;
    const char* utf8;
  } cases[] = {
      {0x00, " "}, {0x01, "☺"}, {0x03, "♥"}, {0x1F, "▼"},      {'A', "A"},  {'~', "~"},
      {0x7F, "⌂"}, {0x80, "Ç"}, {0xB0, "░"}, {0xB1, "▒"},      {0xB2, "▓"}, {0xB3, "│"},
      {0xB8, "╕"}, {0xBE, "╛"}, {0xBF, "┐"}, {0xC0, "└"},      {0xC4, "─"}, {0xCD, "═"},
      {0xD4, "╘"}, {0xD5, "╒"}, {0xD9, "┘"}, {0xDA, "┌"},      {0xDB, "█"}, {0xE1, "ß"},
      {0xE6, "µ"}, {0xFA, "·"}, {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  for (const auto& c : cases) EXPECT_EQ(cp437Glyph(c.code), c.utf8) << int{c.code};
}

TEST(Cp437Test, EveryCodeHasItsOwnGlyphEncodedAsItsCodePoint) {
  std::set<char32_t> seen;
  for (int code = 0; code < 256; ++code) {
    const auto byte = static_cast<std::uint8_t>(code);
    const char32_t point = cp437CodePoint(byte);
    // Decode the UTF-8 again.
    const std::string_view utf8 = cp437Glyph(byte);
    ASSERT_FALSE(utf8.empty()) << code;
    const auto lead = static_cast<unsigned char>(utf8[0]);
    // Three bytes are the longest form accepted: a four-byte glyph would get length 3 here and
    // fail the size check.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
    ASSERT_EQ(utf8.size(), length) << code;
    // The lead byte gives its low bits, each further byte six more. For U+2500, E2 94 80: 2, then
    // 0x94, then 0x2500.
    char32_t decoded = length == 1 ? lead : length == 2 ? (lead & 0x1F) : (lead & 0x0F);
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(utf8[i]);
      ASSERT_EQ(next & 0xC0, 0x80) << code;
      decoded = (decoded << 6) | (next & 0x3F);
    }
    EXPECT_EQ(decoded, point) << code;
    EXPECT_GE(point, 0x20u) << code << " is a control character";
    // Code 0 shows as a space like 0x20, so it would count as a repeat.
    if (code != 0) {
      EXPECT_TRUE(seen.insert(point).second) << code << " repeats a glyph";
    }
  }
}

}  // namespace
}  // namespace paxlnk
