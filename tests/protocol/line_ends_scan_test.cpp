// How a file to send is cut into lines, decided from its blocks before anything is sent.
#include "protocol/line_ends_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace paxlnk {
namespace {

TEST(LineEndsScan, OneCrLfAnywhereMakesCrLfLines) {
  const struct {
    const char* what;
    std::vector<std::string> blocks;
    LineEnds lineEnds;
    std::size_t blocksRead;  // how many were fed before the scan said it had its answer
  } cases[] = {
      {"LF only", {"a\nb\n", "c\n"}, LineEnds::LfOnly, 2},
      {"CR LF at once", {"a\r\nb\n", "c\n"}, LineEnds::CrLf, 1},
      {"CR LF after LFs, in a later block", {"a\nb\n", "c\r\n", "d\n"}, LineEnds::CrLf, 2},
      {"CR LF split between blocks", {"a\nb\r", "\nc\n"}, LineEnds::CrLf, 2},
      {"lone CRs and no LF", {"a\rb\r"}, LineEnds::CrLf, 1},
      {"no line end at all", {"abc"}, LineEnds::CrLf, 1},
      {"LF then CR, not a CR LF", {"a\n\rb"}, LineEnds::LfOnly, 1},
      {"empty file", {}, LineEnds::CrLf, 0},
  };
  for (const auto& c : cases) {
    LineEndsScan scan;
    std::size_t read = 0;
    for (const std::string& block : c.blocks) {
      ++read;
      if (!scan.feed(block)) break;
    }
    EXPECT_EQ(scan.lineEnds(), c.lineEnds) << c.what;
    EXPECT_EQ(read, c.blocksRead) << c.what;
  }
}

}  // namespace
}  // namespace paxlnk
