/*
 * Checks how a file's content becomes lines and then records of a fixed length, and how the
 * directory for received files is made. The cases are tables of input and expected result, run
 * against real files in a temporary directory where needed.
 */
#include "sim/paxterm/terminal_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/temp_directory.h"

namespace paxlnk {
namespace {

TEST(TerminalFile, LinesEndWithCrLfOrLf) {
  struct Case {
    std::string content;
    std::vector<Bytes> lines;
  };
  // LF ends a line and takes at most one CR before it along, so "x\r\r\n" keeps a CR. The content
  // with a NUL needs its explicit length, or the literal would end there.
  const Case cases[] = {
      {"", {}},
      {"a\r\nb\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},      // an empty line; a last line without a line end
      {"a\rb\r\n\r\n", {"a\rb", ""}},  // a lone CR belongs to the line
      {std::string("\0\x04\x15\n", 4), {std::string("\0\x04\x15", 3)}},
      {"x\r\r\n", {"x\r"}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitLines(c.content), c.lines) << c.content;
}

TEST(TerminalFile, RecordsAreCutOrBlankPaddedAndTheDefaultLengthIsTheLongestLine) {
  std::vector<Bytes> lines = splitLines("abcdef\nab\n\n");
  ASSERT_EQ(longestLine(lines), 6u);
  EXPECT_EQ(makeRecord(lines[0], 4), "abcd");
  EXPECT_EQ(makeRecord(lines[1], 4), "ab  ");
  EXPECT_EQ(makeRecord(lines[2], 4), "    ");
  EXPECT_EQ(makeRecord(lines[0], 0), "");
}

TEST(TerminalFile, TheReceiveDirectoryIsMadeWithItsParentsOrRefusedWithTheReason) {
  const testing::TempDirectory scratch("paxterm-dir");
  const std::string& root = scratch.path();
  // The temporary stream closes at the end of this statement, so the plain file exists before the
  // cases run.
  std::ofstream(root + "/plain") << "x";
  const struct {
    std::string path;
    std::string error;  // empty: a directory afterwards
  } cases[] = {
      {root, ""},
      {root + "/back", ""},
      {root + "/a/b/c/", ""},
      {root + "/a//b", ""},
      {root + "/plain", root + "/plain: Not a directory"},
      {root + "/plain/sub", root + "/plain/sub: Not a directory"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(makeDirectory(c.path, error), c.error.empty()) << c.path;
    // The error names the path asked for, not the parent that stood in the way, and stays empty on
    // success.
    EXPECT_EQ(error, c.error) << c.path;
    if (c.error.empty()) {
      EXPECT_TRUE(std::filesystem::is_directory(c.path)) << c.path;
    }
  }
}

}  // namespace
}  // namespace paxlnk
