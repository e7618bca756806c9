#include "station/send_format.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>

#include "base/stop_request.h"
#include "protocol/line_ends_scan.h"
#include "protocol/record_cutter.h"
#include "protocol/transmit_transfer.h"

namespace paxlnk {
namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr long kMostRecords = std::numeric_limits<std::int32_t>::max();  // the count field
constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kBlanksAndLineEnds = " \t\r\n";

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanksAndLineEnds);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanksAndLineEnds) - first + 1);
}

bool wholeNumber(std::string_view digits, long& value) {
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  // Text of digits alone can still be too big for a long; from_chars then reports an error and
  // leaves value as it was.
  const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return failure == std::errc() && end == digits.data() + digits.size();
}

const std::string kMostInAPacket =
    "the " + std::to_string(kMaxTransmitRecordLength) + " bytes a data packet can carry";

std::string statedLengthRefusal(long recordLength) {
  // From readSendFormat only 0 can be below 1, since wholeNumber admits no sign, so the message
  // can name 0 outright.
  if (recordLength < 1) return "LINELEN 0: a record holds at least one byte";
  if (recordLength > kMaxTransmitRecordLength) {
    return "LINELEN " + std::to_string(recordLength) + " is more than " + kMostInAPacket;
  }
  return {};
}

std::string measuredLengthRefusal(std::size_t longestLine, bool atLeast = false) {
  if (longestLine < 1) return "it holds no text to send";
  if (longestLine > static_cast<std::size_t>(kMaxTransmitRecordLength)) {
    if (atLeast) {
      return "it has a line of more than " + std::to_string(longestLine) + " bytes, more than " +
             kMostInAPacket;
    }
    return "its longest line has " + std::to_string(longestLine) + " bytes, more than " +
           kMostInAPacket;
  }
  return {};
}

std::string recordsRefusal(long records) {
  if (records > kMostRecords) return "it has more records than a sizing packet can announce";
  return {};
}

// One read of the file, a read that a signal interrupted made again. A stop is looked for
// before each, so that no file, however big, holds up the station's stop.
long readBlock(ReadableFile& file, std::string& block, const std::function<bool()>& stopAsked) {
  for (;;) {
    throwIfStopRequested();
    if (stopAsked && stopAsked()) throw StopRequested{0};
    const long read = file.read(kBlockSize, block);
    if (read != kReadInterrupted) return read;
  }
}

// The longest run of bytes without an LF in `block`, `run` carried from the blocks before.
// A line as TRANSMIT cuts it (at CR LF, or at LF) holds such a run whole, but for a CR
// before the LF: a run longer than kMaxTransmitRecordLength + 1 bytes is a line too long.
// (The scan alone looks at every byte once; this adds a memchr a line.)
std::size_t longestRunWithoutLf(std::string_view block, std::size_t& run) {
  std::size_t longest = 0;
  for (std::size_t at = 0; at < block.size();) {
    const std::size_t lf = block.find('\n', at);
    const std::size_t end = lf == std::string_view::npos ? block.size() : lf;
    run += end - at;
    longest = std::max(longest, run);
    if (lf == std::string_view::npos) break;
    run = 0;
    at = lf + 1;
  }
  return longest;
}

}  // namespace

bool readSendFormat(std::string_view text, SendFormat& format, std::string& why) {
  static constexpr std::string_view kExpected =
      "expected \"LINELEN RECORDCOUNT\", two whole numbers";
  const std::string_view words = trimmed(text);
  const std::size_t gap = words.find_first_of(kBlanks);
  // With a single word gap is npos, and a search from there gives npos too, so this is harmless
  // ahead of the test below. In "80 \t 1200" gap is 2 and second is 5. A third word stays inside
  // the second substring, whose blank then fails the digit check.
  const std::size_t second = words.find_first_not_of(kBlanks, gap);
  if (gap == std::string_view::npos || second == std::string_view::npos ||
      !wholeNumber(words.substr(0, gap), format.recordLength) ||
      !wholeNumber(words.substr(second), format.records)) {
    why = kExpected;
    return false;
  }
  // Both fields are already filled in when a range check refuses them, so the return value decides
  // whether format may be used.
  why = statedLengthRefusal(format.recordLength);
  if (why.empty()) why = recordsRefusal(format.records);
  return why.empty();
}

std::string sizeRefusal(long long bytes) {
  constexpr long long kLargestSendable =
      static_cast<long long>(kMostRecords) * (static_cast<long long>(kMaxTransmitRecordLength) + 2);
  if (bytes <= kLargestSendable) return {};
  return "it has " + std::to_string(bytes) + " bytes, more than a sizing packet can announce (" +
         std::to_string(kMostRecords) + " records of at most " +
         std::to_string(kMaxTransmitRecordLength) + " bytes)";
}

bool measureSendFormat(FileSystem& files, const std::string& path, SendFormat& format,
                       std::string& error, const std::function<bool()>& stopAsked) {
  std::unique_ptr<ReadableFile> file = files.openForReading(path, error);
  if (!file) return false;
  std::string block;
  block.reserve(kBlockSize);
  LineEndsScan scan;
  long read = 0;
  std::size_t run = 0;
  // A line far too long is told as soon as it is met: a huge file without a line end is not
  // read to its end first. (One only a little too long is measured whole, and told with its
  // length.)
  while ((read = readBlock(*file, block, stopAsked)) > 0) {
    if (longestRunWithoutLf(block, run) > kBlockSize) {
      error = path + ": " + measuredLengthRefusal(kBlockSize, true);
      return false;
    }
    if (!scan.feed(block)) break;
  }
  if (read < 0 || !file->rewind()) {
    error = file->error();
    return false;
  }
  RecordCutter lines(0, scan.lineEnds());  // keeps no byte: it only finds the lines
  std::size_t longest = 0;
  long count = 0;
  Bytes nothing;
  const auto counted = [&] {
    longest = std::max(longest, lines.lineLength());
    ++count;
  };
  run = 0;
  while ((read = readBlock(*file, block, stopAsked)) > 0) {
    if (longestRunWithoutLf(block, run) > kBlockSize) {
      error = path + ": " + measuredLengthRefusal(kBlockSize, true);
      return false;
    }
    lines.feed(block);
    while (lines.next(nothing)) counted();
    if (longest > static_cast<std::size_t>(kMaxTransmitRecordLength)) break;  // refused below
  }
  if (read < 0) {
    error = file->error();
    return false;
  }
  if (lines.finish(nothing)) counted();
  error = measuredLengthRefusal(longest);
  if (error.empty()) error = recordsRefusal(count);
  if (!error.empty()) {
    error = path + ": " + error;
    return false;
  }
  format.recordLength = static_cast<long>(longest);
  format.records = count;
  return true;
}

}  // namespace paxlnk
