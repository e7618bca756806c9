// The final screen as text, for a stdout that is no terminal.
#include "ui/plain_text_dump.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ui/transfer_screen.h"

namespace paxlnk {
namespace {

// Splits at line feeds and marks a last line that lacks one, so a missing final feed fails the
// comparison. "a\n\nb" gives "a", "" and "b<no line feed>"; text that ends in a feed adds no empty
// line.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no line feed>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Reads to the end of file, which a pipe reports only once its write end is closed, so the caller
// must close that first or this blocks.
std::string readAll(int fd) {
  std::string all;
  char buffer[4096];
  ssize_t size;
  while ((size = ::read(fd, buffer, sizeof buffer)) > 0) all.append(buffer, size);
  return all;
}

TEST(PlainTextDumpTest, FinalScreenIs25LinesOfTrimmedUtf8WithoutEscapes) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Console console;
  PlainTextDump dump(fds[1]);
  console.setPresenter(&dump);
  TransferScreen screen(console);
  screen.draw(Direction::Receive, 0, 19200);
  // The explicit length 4 keeps the NUL byte inside the name; it must come out as a blank, "AB D".
  screen.showFile(std::string("AB\0D", 4), 8);
  console.writeAt(24, 0, "end   ");
  console.present();
  dump.finish(console);
  // A second dump would give 50 lines and fail the size check below.
  dump.finish(console);  // only once
  ::close(fds[1]);
  const std::string text = readAll(fds[0]);
  ::close(fds[0]);

  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  const std::vector<std::string> lines = linesOf(text);
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[6], "          ╒═ PAXLNK ** Field Data Collector Record Exchange Utility ═╕");
  EXPECT_EQ(lines[7], "          │                                                          │");
  EXPECT_EQ(lines[8], "          │         Comm Port: COM1          Port Speed: 19200       │");
  // The frame stands in columns 10 and 69; the nine blanks put the "File:" label at column 20.
  EXPECT_EQ(lines[10], std::string(10, ' ') + "│" + std::string(9, ' ') + "File: AB D" +
                           std::string(15, ' ') + "Record Length: 8" + std::string(8, ' ') + "│");
  EXPECT_EQ(lines[17], "");
  EXPECT_EQ(lines[24], "end");
  EXPECT_EQ(dump.failure(), "");
}

TEST(PlainTextDumpTest, AClosedOutputIsReportedWithItsReason) {
  PlainTextDump dump(-1);
  dump.finish(Console{});
  EXPECT_EQ(dump.failure(), "Bad file descriptor");
}

}  // namespace
}  // namespace paxlnk
