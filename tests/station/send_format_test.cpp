// The record length and count a file of the outbox is announced with.
#include "station/send_format.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>

#include "base/stop_request.h"
#include "sim/virtual_link/faulty_file_system.h"
#include "support/temp_directory.h"

namespace paxlnk {
namespace {

using namespace std::string_literals;

// Checks the two ways a record length and count are found: readSendFormat parses them from a
// companion's text, and measureSendFormat works them out from the file's own lines. Both return
// true with the SendFormat filled, or false with the reason in a string, which the tests compare
// word for word. sizeRefusal judges a byte count alone and answers with an empty string when the
// size is allowed. Small files live in a FaultyFileSystem; the huge ones are sparse files on the
// real file system.
TEST(SendFormat, TheCompanionHoldsTwoWholeNumbers) {
  const struct {
    const char* text;
    long recordLength;
    long records;
  } good[] = {
      {"80 120", 80, 120}, {"80 120\n", 80, 120},           {" 80\t 120\r\n", 80, 120},
      {"4091 0", 4091, 0}, {"1 2147483647", 1, 2147483647},
  };
  for (const auto& c : good) {
    SendFormat format;
    std::string why;
    EXPECT_TRUE(readSendFormat(c.text, format, why)) << c.text << ": " << why;
    EXPECT_EQ(format.recordLength, c.recordLength) << c.text;
    EXPECT_EQ(format.records, c.records) << c.text;
  }
  const std::string expected = "expected \"LINELEN RECORDCOUNT\", two whole numbers";
  // The text is a std::string here, not a const char* as above, so that the case with a NUL byte
  // reaches the parser whole. That literal is cut in two because a hex escape takes every hex
  // digit after it: "\x000" would be one character, not a NUL and a "0".
  const struct {
    std::string text;
    std::string why;
  } bad[] = {
      {"", expected},
      {"80", expected},
      {"80 x", expected},
      {"80,120", expected},
      {"80 120 3", expected},
      {"-1 5", expected},
      {"+80 5", expected},
      {"80.0 5", expected},
      {"80\n120", expected},
      {"80 12\x00"s
       "0",
       expected},
      {"99999999999999999999 1", expected},
      {"0 1", "LINELEN 0: a record holds at least one byte"},
      {"4092 1", "LINELEN 4092 is more than the 4091 bytes a data packet can carry"},
      {"80 2147483648", "it has more records than a sizing packet can announce"},
  };
  for (const auto& c : bad) {
    SendFormat format;
    std::string why;
    EXPECT_FALSE(readSendFormat(c.text, format, why)) << ::testing::PrintToString(c.text);
    EXPECT_EQ(why, c.why) << ::testing::PrintToString(c.text);
  }
}

// Lines as TRANSMIT cuts them: at CR LF when the file holds one anywhere, else at LF.
TEST(SendFormat, AFileWithoutCompanionIsMeasuredByItsLines) {
  // In the first case the CR LF makes the lone LF ordinary data: the lines are "abc", "x\nyz" and
  // "last", so the longest has 4 bytes and there are 3.
  const struct {
    const char* what;
    std::string content;
    long recordLength;
    long records;
  } cases[] = {
      {"CR LF lines, a lone LF inside one", "abc\r\nx\nyz\r\nlast", 4, 3},
      {"LF lines", "a\nbbbbb\ncc\n", 5, 3},
      {"an end-of-file mark alone is no line", "ab\r\n\x1A", 2, 1},
      {"a CR at the very end belongs to the line", "ab\r\ncd\r", 3, 2},
      {"a line of the longest length a packet carries", std::string(4091, 'x') + "\r\n", 4091, 1},
  };
  for (const auto& c : cases) {
    sim::FaultyFileSystem files;
    files.addFile("F", c.content);
    // In reads of 3 bytes, "ab\r\ncd\r" comes as "ab\r", "\ncd" and "\r": whether a CR ends a line
    // is known only from the next read, or from the end of the file.
    files.limitReadSize(3);  // CR LF split between reads, lines across many
    SendFormat format;
    std::string error;
    ASSERT_TRUE(measureSendFormat(files, "F", format, error)) << c.what << ": " << error;
    EXPECT_EQ(format.recordLength, c.recordLength) << c.what;
    EXPECT_EQ(format.records, c.records) << c.what;
  }
}

TEST(SendFormat, AFileTransmitCouldNotSendSoIsRefusedWithWhy) {
  const struct {
    std::string content;
    std::string error;
  } cases[] = {
      {"", "F: it holds no text to send"},
      {"\r\n\r\n", "F: it holds no text to send"},
      {"ok\r\n" + std::string(4092, 'x') + "\r\n",
       "F: its longest line has 4092 bytes, more than the 4091 bytes a data packet can carry"},
  };
  for (const auto& c : cases) {
    sim::FaultyFileSystem files;
    files.addFile("F", c.content);
    SendFormat format;
    std::string error;
    EXPECT_FALSE(measureSendFormat(files, "F", format, error));
    EXPECT_EQ(error, c.error);
  }
  sim::FaultyFileSystem files;
  files.addFile("F", "abc\r\n");
  // The read fails before any byte has come, and the reason must be the read's own error, not that
  // the file holds no text.
  files.failReadAfter(0, "Input/output error");
  SendFormat format;
  std::string error;
  EXPECT_FALSE(measureSendFormat(files, "F", format, error));
  EXPECT_EQ(error, "F: Input/output error");
}

}  // namespace
}  // namespace paxlnk

namespace paxlnk {
namespace {

// A huge file on the real file system, sparse: nothing of it is written but its size.
std::string sparseFile(const testing::TempDirectory& folder, const char* name, off_t size,
                       const std::string& start = "") {
  const std::string path = folder / name;
  // The temporary stream is closed at the end of this statement, so the start is in the file
  // before truncate extends it. The added part reads as zero bytes, without a CR or LF.
  std::ofstream(path) << start;
  EXPECT_EQ(::truncate(path.c_str(), size), 0) << std::strerror(errno);
  return path;
}

TEST(SendFormatOfAHugeFile, ALineFarTooLongIsToldAtOnceNotAfterTheWholeFile) {
  const testing::TempDirectory folder("send-format");
  // 64 GiB; the off_t keeps the shift from overflowing an int. After the first CR LF the rest is a
  // single line of zeros.
  const std::string path = sparseFile(folder, "HUGE", off_t{64} << 30, "first line\r\n");
  SendFormat format;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(measureSendFormat(posixFileSystem(), path, format, error));
  // Reading all of it takes tens of seconds; the refusal comes after its first blocks.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // Unlike the 4092 bytes told exactly above, this length is only a lower bound, since the reading
  // stops before the line's end.
  EXPECT_EQ(error, path +
                       ": it has a line of more than 65536 bytes, more than the 4091 bytes a data "
                       "packet can carry");
}

TEST(SendFormatOfAHugeFile, AStopIsHonouredDuringTheRead) {
  const testing::TempDirectory folder("send-format");
  // 1 MiB of zeros is one line far beyond 65536 bytes, so the stop must be noticed before the line
  // is refused; otherwise the call would return false and throw nothing.
  const std::string path = sparseFile(folder, "LINES", 1 << 20);
  requestStop(SIGTERM);
  SendFormat format;
  std::string error;
  EXPECT_THROW(measureSendFormat(posixFileSystem(), path, format, error), StopRequested);
  // EXPECT_THROW does not leave the test when it fails, so the request is cleared either way and
  // no later test in this process finds it pending.
  clearStopRequest();
}

TEST(SendFormatOfAHugeFile, AFileBeyondWhatTheSizingPacketCanAnnounceIsRefusedBySize) {
  // 2147483647 records of 4091 bytes and their CR LF: the largest file that can be sent.
  constexpr long long kLargest = 2147483647LL * 4093;
  // The product is 8789650567171, so one byte more gives the number in the refusal below.
  EXPECT_EQ(sizeRefusal(kLargest), "");
  EXPECT_EQ(sizeRefusal(kLargest + 1),
            "it has 8789650567172 bytes, more than a sizing packet can announce (2147483647 "
            "records of at most 4091 bytes)");
}

}  // namespace
}  // namespace paxlnk
