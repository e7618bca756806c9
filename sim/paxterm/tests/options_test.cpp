#include "sim/paxterm/options.h"

#include <gtest/gtest.h>

#include <sstream>

#include "sim/paxterm/transfer_stats.h"

namespace paxlnk {
namespace {

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

TEST(Options, ReadsBothModesWithTheirLineAndFaults) {
  Options send;
  std::string error;
  ASSERT_TRUE(parseOptions(split("send F.TXT --pty /tmp/COM1 --baud 19200 --record-length 40 "
                                 "--count=7 --corrupt 0.01 --seed 9 --silent-after 3 "
                                 "--trace t.log --replug-after 12 --replug-gap 250"),
                           send, error))
      << error;
  EXPECT_EQ(send.role, Role::Send);
  EXPECT_EQ(send.file, "F.TXT");
  EXPECT_EQ(send.ptyLink, "/tmp/COM1");
  EXPECT_EQ(send.baud, 19200);
  EXPECT_EQ(send.recordLength, 40);
  EXPECT_EQ(send.count, 7);
  EXPECT_DOUBLE_EQ(send.faults.corrupt, 0.01);
  EXPECT_EQ(send.seed, 9u);
  EXPECT_EQ(send.silentAfter, 3);
  EXPECT_EQ(send.trace, "t.log");
  EXPECT_EQ(send.replugAfter, 12);
  EXPECT_EQ(send.replugGapMs, 250);

  Options receive;
  ASSERT_TRUE(parseOptions(split("receive --device /dev/ttyUSB0 --speed 9600 --dir out "
                                 "--nak-first 2 --answer-at-once"),
                           receive, error))
      << error;
  EXPECT_EQ(receive.role, Role::Receive);
  EXPECT_EQ(receive.device, "/dev/ttyUSB0");
  EXPECT_EQ(receive.speed, 9600);
  EXPECT_EQ(receive.dir, "out");
  EXPECT_EQ(receive.nakFirst, 2);
  EXPECT_TRUE(receive.answerAtOnce);
  EXPECT_FALSE(send.answerAtOnce);
  EXPECT_FALSE(receive.recordLength);
  EXPECT_EQ(receive.trace, "");        // no trace unless asked for
  EXPECT_EQ(receive.replugAfter, -1);  // the line stays unless asked
}

TEST(Options, RefusesCommandLinesItCannotRun) {
  const char* bad[] = {
      "",
      "send --pty L",                          // no file
      "send A B --pty L",                      // two files
      "receive F --pty L",                     // receive names no file
      "fetch --pty L",                         // no such mode
      "send F",                                // no line
      "send F --pty L --device D",             // two lines
      "send F --device D --baud 9600",         // pacing is for a pseudo-terminal
      "send F --pty L --corrupt 1.5",          // not a probability
      "send F --pty L --record-length 40000",  // beyond 16 bits
      "send F --pty L --record-length x",
      "send F --pty L --nak-first 2",  // a receiving terminal's fault
      "send F --pty L --answer-at-once",
      "receive --pty L --name X",  // a sending terminal's field
      "send F --pty L --frobnicate 1",
      "send F --pty",                                      // option without its value
      "send F --pty L --pace byte",                        // a line model needs --baud
      "send F --pty L --baud 9600 --pace word",            // no such pacing
      "send F --pty L --baud 9600 --pace byte --fifo 8",   // two line models
      "send F --pty L --baud 9600 --fifo 0",               // no FIFO holds nothing
      "send F --pty L --baud 9600 --adapter-latency 256",  // beyond the adapter's timer
      "send F --device D --adapter-latency 16",            // a device has its own
      "send F --pty L --trace=",                           // a trace needs a file
      "send F --device D --replug-after 3",                // a device cannot be pulled
      "send F --pty L --replug-gap 500",                   // a gap, but no replug
      "send F --pty L --replug-after 0",                   // the first packet at least
  };
  for (const char* line : bad) {
    Options options;
    std::string error;
    EXPECT_FALSE(parseOptions(split(line), options, error)) << line;
    EXPECT_FALSE(error.empty()) << line;
  }
}

TEST(Options, ReadsTheLineModel) {
  using Kind = LineModel::Kind;
  struct Case {
    const char* line;
    Kind kind;
    std::size_t fifoBytes;
    long latencyMs;
  };
  const Case cases[] = {
      {"send F --pty L --baud 115200", Kind::Packet, 0, 0},
      {"send F --pty L --baud 115200 --pace packet", Kind::Packet, 0, 0},
      {"receive --pty L --baud 115200 --pace byte", Kind::Byte, 0, 0},
      {"send F --pty L --baud 115200 --fifo 14", Kind::Fifo, 14, 0},
      {"receive --pty L --baud 115200 --adapter-latency=1", Kind::Adapter, 0, 1},
  };
  for (const Case& c : cases) {
    Options options;
    std::string error;
    ASSERT_TRUE(parseOptions(split(c.line), options, error)) << c.line << ": " << error;
    EXPECT_EQ(options.lineModel.kind, c.kind) << c.line;
    EXPECT_EQ(options.lineModel.fifoBytes, c.fifoBytes) << c.line;
    EXPECT_EQ(options.lineModel.latency.count(), c.latencyMs) << c.line;
  }
}

TEST(Options, HelpNeedsNothingElse) {
  Options options;
  std::string error;
  ASSERT_TRUE(parseOptions({"--help"}, options, error));
  EXPECT_TRUE(options.help);
}

// The help fits an 80-column terminal, and every description of a mode or option starts in
// the same column, beside its option or, under one too wide for that, on the lines below.
TEST(Options, TheHelpFits80ColumnsWithItsDescriptionsInOneColumn) {
  constexpr std::size_t kDescriptionColumn = 24;
  std::istringstream in(helpText());
  for (std::string line; std::getline(in, line);) {
    EXPECT_LE(line.size(), 80u) << line;
    const std::size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos || indent == 0) continue;
    if (indent > 4) {
      EXPECT_EQ(indent, kDescriptionColumn) << line;
      continue;
    }
    const std::size_t gap = line.find("  ", indent);  // between an option and its description
    if (gap != std::string::npos) {
      EXPECT_EQ(line.find_first_not_of(' ', gap), kDescriptionColumn) << line;
    }
  }
}

TEST(TransferStats, PercentilesByNearestRank) {
  std::vector<double> samples;
  for (int i = 100; i >= 1; --i) samples.push_back(i);
  EXPECT_DOUBLE_EQ(percentile(samples, 0.5), 50);
  EXPECT_DOUBLE_EQ(percentile(samples, 0.99), 99);
  EXPECT_DOUBLE_EQ(percentile({7}, 0.99), 7);
  EXPECT_DOUBLE_EQ(percentile({}, 0.5), 0);
}

}  // namespace
}  // namespace paxlnk
