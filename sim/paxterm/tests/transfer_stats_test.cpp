/*
 * Gives summaryText three runs, a completed receive, a failed send with large figures and a failed
 * send with nothing counted, and compares the result line by line. Each text must also keep to 80
 * columns and end without a line end. The time points are made by hand, so the expected seconds
 * are exact.
 */
#include "sim/paxterm/transfer_stats.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace paxlnk {
namespace {

// getline makes no extra line of a line end at the very end, so this split cannot show one; the
// test looks at the last character of the text for that.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Summary, SaysHowTheRunEndedAndItsFiguresInLinesOf80ColumnsAtMost) {
  TransferStats small;
  small.records = 300;
  small.recordBytes = 11100;
  small.started = SteadyClock::time_point{};
  small.ended = small.started + std::chrono::milliseconds(8020);
  small.transferSeconds = 7.88171;
  // A million records of 80 bytes at 115200 bit/s on a bad line, and a computer that takes
  // its time: two hours.
  TransferStats large;
  // With these figures the second line of the summary is exactly 80 characters long, so one more
  // digit in any of them would break the limit.
  large.records = 1'000'000;
  large.recordBytes = 80'000'000;
  large.retries = 99'999;
  large.dataStageRetries = 99'990;
  large.started = SteadyClock::time_point{};
  large.ended = large.started + std::chrono::seconds(7466);
  // Set although the run below failed: the text shows the transfer time whenever there is a value,
  // whatever `completed` says.
  large.transferSeconds = 7465.9;
  // In seconds and out of order. Sorted, the second of the three is the median, 0.060 ms, and the
  // third is the p99, 0.140 ms; unsorted, the middle one would give 0.140 ms for the median.
  const std::vector<double> fast = {0.00006, 0.00014, 0.00005};
  const std::vector<double> slow(3, 9.999);

  const struct {
    const char* role;
    bool completed;
    const char* failure;
    TransferStats stats;
    std::vector<double> turnarounds;
    const char* storedPath;
    std::vector<std::string> lines;
  } cases[] = {
      {"receive",
       true,
       "",
       small,
       fast,
       "back/STOCK.TXT",
       {"paxterm: receive completed",
        "  300 records, 11100 bytes, 0 retries, 8.02 s, transfer 7.882 s",
        "  computer turnaround median 0.060 ms, p99 0.140 ms (3 samples)",
        "  0 of the retries in the data stage (PAXLNK's panel counts those)",
        "  file back/STOCK.TXT"}},
      {"send",
       false,
       "data packet 1000001 not acknowledged",
       large,
       slow,
       "",
       {"paxterm: send failed: data packet 1000001 not acknowledged",
        "  1000000 records, 80000000 bytes, 99999 retries, 7466.00 s, transfer 7465.900 s",
        "  computer turnaround median 9999.000 ms, p99 9999.000 ms (3 samples)",
        "  99990 of the retries in the data stage (PAXLNK's panel counts those)"}},
      {"send",
       false,
       "no NAK from the computer",
       TransferStats{},
       {},
       "",
       {"paxterm: send failed: no NAK from the computer", "  0 records, 0 bytes, 0 retries, 0.00 s",
        "  computer turnaround median 0.000 ms, p99 0.000 ms (0 samples)",
        "  0 of the retries in the data stage (PAXLNK's panel counts those)"}},
  };
  for (const auto& c : cases) {
    const std::string text =
        summaryText(c.role, c.completed, c.failure, c.stats, c.turnarounds, c.storedPath);
    EXPECT_EQ(linesOf(text), c.lines);
    for (const std::string& line : linesOf(text)) EXPECT_LE(line.size(), 80u) << line;
    EXPECT_NE(text.back(), '\n');
  }
}

}  // namespace
}  // namespace paxlnk
