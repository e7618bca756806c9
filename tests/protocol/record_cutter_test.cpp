// Records from the sent file's lines, whatever the block boundaries.
#include "protocol/record_cutter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace paxlnk {
namespace {

std::vector<Bytes> cut(long recordLength, const std::vector<std::string>& blocks,
                       LineEnds lineEnds = LineEnds::CrLf,
                       std::vector<std::size_t>* lineLengths = nullptr) {
  RecordCutter cutter(recordLength, lineEnds);
  std::vector<Bytes> records;
  Bytes record;
  const auto take = [&] {
    records.push_back(record);
    if (lineLengths) lineLengths->push_back(cutter.lineLength());
  };
  for (const std::string& block : blocks) {
    cutter.feed(block);
    while (cutter.next(record)) take();
  }
  if (cutter.finish(record)) take();
  return records;
}

// The lengths of the file's lines, as they are defined (see reference below).
std::vector<std::size_t> referenceLineLengths(const std::string& file, LineEnds lineEnds) {
  const std::string lineEnd = lineEnds == LineEnds::CrLf ? "\r\n" : "\n";
  std::vector<std::size_t> lengths;
  std::size_t start = 0;
  for (std::size_t end; (end = file.find(lineEnd, start)) != std::string::npos;
       start = end + lineEnd.size()) {
    lengths.push_back(end - start);
  }
  const std::string tail = file.substr(start);
  if (!tail.empty() && tail != "\x1A") lengths.push_back(tail.size());
  return lengths;
}

// The same from the whole file at once, as the lines are defined: split at each line end
// (CR LF, or LF), each line cut or filled to the record length; the bytes after the last line
// end are a last line unless they are only the end-of-file mark.
std::vector<Bytes> reference(long recordLength, const std::string& file, LineEnds lineEnds) {
  const std::size_t length = static_cast<std::size_t>(std::max(recordLength, 0L));
  const std::string lineEnd = lineEnds == LineEnds::CrLf ? "\r\n" : "\n";
  std::vector<Bytes> records;
  std::size_t start = 0;
  for (std::size_t end; (end = file.find(lineEnd, start)) != std::string::npos;
       start = end + lineEnd.size()) {
    Bytes record = file.substr(start, std::min(end - start, length));
    record.resize(length, ' ');
    records.push_back(record);
  }
  const std::string tail = file.substr(start);
  if (!tail.empty() && tail != "\x1A") {
    Bytes record = tail.substr(0, length);
    record.resize(length, ' ');
    records.push_back(record);
  }
  return records;
}

TEST(RecordCutter, LinesBecomeRecords) {
  const struct {
    const char* what;
    long recordLength;
    std::vector<std::string> blocks;
    std::vector<Bytes> records;
  } cases[] = {
      {"short line filled, long line cut", 3, {"a\r\nabcdef\r\n"}, {"a  ", "abc"}},
      {"empty line", 3, {"\r\n\r\n"}, {"   ", "   "}},
      {"CR LF split between blocks", 3, {"ab\r", "\ncd\r\n"}, {"ab ", "cd "}},
      {"CR at the cut, LF in the next block", 3, {"ab\r", "\n"}, {"ab "}},
      {"line of record length, CR LF in the next block", 3, {"abc\r", "\n"}, {"abc"}},
      {"CR LF inside the skipped part, split", 3, {"abcdef\r", "\nxy\r\n"}, {"abc", "xy "}},
      {"lone CR and LF belong to the line", 6, {"a\rb\nc\r\n"}, {"a\rb\nc "}},
      {"CR kept at the cut is a byte of the line", 2, {"a\rbc\r\n"}, {"a\r"}},
      {"CR CR LF", 3, {"a\r\r\n"}, {"a\r "}},
      {"last line without its line end", 3, {"ab\r\ncd"}, {"ab ", "cd "}},
      {"a CR at the very end is part of the last line", 3, {"ab\r"}, {"ab\r"}},
      {"end-of-file mark alone is dropped", 3, {"ab\r\n", "\x1A"}, {"ab "}},
      {"end-of-file mark with more is a line", 3, {"ab\r\n\x1A", "x"}, {"ab ", "\x1Ax "}},
      {"record length 0", 0, {"abc\r\n\r\n"}, {"", ""}},
      {"empty file", 3, {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(cut(c.recordLength, c.blocks), c.records) << c.what;
}

TEST(RecordCutter, AgreesWithTheWholeFileSplitForAnyBlocks) {
  std::mt19937 random(20240611);
  const char alphabet[] = {'a', 'b', '\r', '\n', '\r', '\n', '\x1A', ' '};
  // LF line ends are taken only in files without any CR LF: their files have lone CRs only.
  const char lfAlphabet[] = {'a', 'b', '\r', '\n', '\n', '\x1A', ' ', ' '};
  for (int round = 0; round < 4000; ++round) {
    const LineEnds lineEnds = round % 2 == 0 ? LineEnds::CrLf : LineEnds::LfOnly;
    const char* letters = lineEnds == LineEnds::CrLf ? alphabet : lfAlphabet;
    std::string file(random() % 300, '\0');
    for (char& c : file) c = letters[random() % sizeof alphabet];
    if (lineEnds == LineEnds::LfOnly) {
      for (std::size_t at; (at = file.find("\r\n")) != std::string::npos;) file[at] = 'a';
    }
    const long recordLength = static_cast<long>(random() % 8);
    std::vector<std::string> blocks;
    for (std::size_t at = 0; at < file.size();) {
      const std::size_t size = 1 + random() % 12;
      blocks.push_back(file.substr(at, size));
      at += size;
    }
    std::vector<std::size_t> lineLengths;
    ASSERT_EQ(cut(recordLength, blocks, lineEnds, &lineLengths),
              reference(recordLength, file, lineEnds))
        << (lineEnds == LineEnds::CrLf ? "CR LF" : "LF") << ", record length " << recordLength
        << ", file " << ::testing::PrintToString(file);
    // Each record knows the length of its whole line, whatever was cut or filled.
    ASSERT_EQ(lineLengths, referenceLineLengths(file, lineEnds))
        << "file " << ::testing::PrintToString(file);
  }
}

TEST(RecordCutter, ARecordLengthOfZeroMeasuresTheLines) {
  std::vector<std::size_t> lineLengths;
  cut(0, {"abc\r", "\nlonger line\r\n\r\nx\ry"}, LineEnds::CrLf, &lineLengths);
  EXPECT_EQ(lineLengths, (std::vector<std::size_t>{3, 11, 0, 3}));
}

}  // namespace
}  // namespace paxlnk
