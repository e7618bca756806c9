// The one rule for outside text on stderr, in the logs and on the screen: printable ASCII as
// it is, every other byte as \xNN.
#include "base/hex_text.h"

#include <gtest/gtest.h>

#include <string>

namespace paxlnk {
namespace {

TEST(ShownSafely, BytesOutsidePrintableAsciiAreShownAsHex) {
  const struct {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {" ~AZaz09\\:", " ~AZaz09\\:"},  // 0x20 and 0x7E are printable
      {std::string("\x00\x1f", 2), "\\x00\\x1F"},
      {"\x7f\x80\xff", "\\x7F\\x80\\xFF"},
      {"\x1b]0;title\x07", "\\x1B]0;title\\x07"},
      {"\xc2\x9b"
       "2J",
       "\\xC2\\x9B2J"},  // a C1 control in UTF-8
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shownSafely(c.bytes), c.shown) << c.shown;
}

TEST(ShownSafely, ATextShownSafelyPassesUnchanged) {
  const std::string once = shownSafely(std::string("\x1b[2J\x00\xff", 6));
  EXPECT_EQ(shownSafely(once), once);
}

}  // namespace
}  // namespace paxlnk
