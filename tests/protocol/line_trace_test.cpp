// The line trace: what each side's transfer writes on the simulated link in virtual time, and
// when the text reaches its file.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "line_bytes.h"
#include "protocol/read_filling.h"
#include "protocol/text_trace.h"
#include "protocol/transmit_transfer.h"
#include "receive_fixture.h"
#include "sim/virtual_link/faulty_file_system.h"
#include "sim/virtual_link/receiving_terminal.h"

namespace paxlnk::testing {
namespace {

using sim::Micros;
using sim::VirtualClock;

// One line of the trace, split into its fields.
struct TraceLine {
  // Microseconds of virtual time.
  long long time;
  // "rx" or "tx" for bytes on the line, "--" for status and key lines.
  std::string direction;
  std::string hex;  // between the brackets; empty for status and key lines
  std::string rest;
};

// Turns the text back into fields and checks its form on the way. A line that fits neither pattern
// fails the test but does not stop it, and is left out of the result, so later indexes shift.
std::vector<TraceLine> parseTrace(const std::string& text) {
  // The hex group may be empty: a wait that ended without an answer is traced as rx with nothing
  // between the brackets.
  static const std::regex bytesLine(R"(^ *(\d+) (rx|tx) \[([0-9A-F ]*)\] (.+)$)");
  static const std::regex eventLine(R"(^ *(\d+) -- ((status "[^"]*")|(key \S+))$)");
  std::vector<TraceLine> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // The time is right-aligned in columns 0 to 9 with a space at index 10. The size is tested
    // first so that line[10] is never read past the end of a short line.
    EXPECT_EQ(line.size() >= 11 && line[10] == ' ', true) << "time not in 10 columns: " << line;
    std::smatch m;
    if (std::regex_match(line, m, bytesLine)) {
      lines.push_back({std::stoll(m[1]), m[2], m[3], m[4]});
    } else if (std::regex_match(line, m, eventLine)) {
      lines.push_back({std::stoll(m[1]), "--", "", m[2]});
    } else {
      ADD_FAILURE() << "not a trace line: " << line;
    }
  }
  // getline returns a last line with or without its newline, so the loop above would not notice a
  // missing one.
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "last line cut off";
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_GE(lines[i].time, lines[i - 1].time);
  return lines;
}

// Upper-case pairs with single spaces, as the trace writes them: "xy" gives "78 79". The loop
// variable is unsigned so that bytes from 0x80 up do not become negative indexes.
std::string hexOf(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : bytes) {
    if (!hex.empty()) hex += ' ';
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// "DIR TAKEN-AS" of each line: what a reader of the trace follows.
std::vector<std::string> events(const std::vector<TraceLine>& lines) {
  std::vector<std::string> result;
  // Time and hex are left out, so a whole run can be compared without depending on its pace; tests
  // check those fields separately.
  for (const TraceLine& line : lines) result.push_back(line.direction + " " + line.rest);
  return result;
}

// A trace on a rig, timed by its virtual clock, into an in-memory file.
struct TracedRig {
  // The clock lambda captures this, so a TracedRig must stay where it was built.
  explicit TracedRig(sim::VirtualRig& rig)
      : clock(rig.clock),
        trace(std::make_unique<TextTrace>(createFile(), [this] { return clock.now(); })) {
    rig.trace.attach(*trace);
  }
  std::unique_ptr<WritableFile> createFile() {
    std::string error;
    return files.create("TRACE", error);
  }
  std::vector<TraceLine> lines() {
    // The trace holds its lines in memory until a write is due, so without this flush the newest
    // ones would be missing.
    trace->flush();
    return parseTrace(files.content("TRACE").value_or(""));
  }

  VirtualClock& clock;
  // Declared before the trace because members are built in this order, and building the trace
  // already creates its file here.
  sim::FaultyFileSystem files;
  std::unique_ptr<TextTrace> trace;
};

class ReceiveTrace : public ReceiveFixture {
 protected:
  TracedRig traced{rig};
};

TEST_F(ReceiveTrace, EachPacketIsTracedWithWhatItWasTakenAs) {
  const Bytes badCrc = withByte(p1, 4, 'X');
  // The damaged copy of packet 1 is refused, the good one accepted, and the same one again is
  // acknowledged as a repeat without another "Normal Receive".
  ASSERT_EQ(run({"xy" + sizing, badCrc, p1, p1, p2, p3, eot}), true);
  const std::vector<TraceLine> lines = traced.lines();
  const std::vector<std::string> expected = {
      R"(-- status "Handshake")",
      "tx NAK",
      "rx stray bytes",
      "rx SOH, the sizing packet begins",
      R"(-- status "Packet Sizing")",
      R"(rx sizing packet: record length 3, records 3, name "DATA.TXT", CRC good)",
      "tx ACK",
      R"(-- status "Normal Receive")",
      "rx data packet 1, record length 3, CRC bad",
      R"(-- status "Bad CRC")",
      "tx NAK",
      "rx data packet 1, record length 3, CRC good",
      R"(-- status "Normal Receive")",
      "tx ACK",
      "rx data packet 1, record length 3, a repeat",
      R"(-- status "Got same packet twice")",
      "tx ACK",
      "rx data packet 2, record length 3, CRC good",
      R"(-- status "Normal Receive")",
      "tx ACK",
      "rx data packet 3, record length 3, CRC good",
      R"(-- status "Normal Receive")",
      "tx ACK",
      "rx EOT",
      "rx EOT",
      "rx EOT",
      "rx EOT",
      "tx ACK",
      R"(-- status "Success")",
  };
  EXPECT_EQ(events(lines), expected);
  // Stops the test here if the count is off, since the checks below index into the lines.
  ASSERT_EQ(lines.size(), expected.size());
  // The bytes as they came: the noise, the sizing packet after the SOH, the damaged packet.
  EXPECT_EQ(lines[1].hex, "15");
  EXPECT_EQ(lines[2].hex, "78 79");
  // The SOH has a trace line of its own, so this one holds the sizing packet from its second byte
  // on.
  EXPECT_EQ(lines[5].hex, hexOf(sizing.substr(1)));
  EXPECT_EQ(lines[8].hex, hexOf(badCrc));
  // The NAK goes out after the 18-tick pause (the first tick partial): about a second in.
  EXPECT_GT(lines[1].time, 930'000);
  // Seventeen whole ticks of 54,945 us are 934,065 us and eighteen are 989,010, so the two bounds
  // enclose a pause whose first tick is partial.
  EXPECT_LT(lines[1].time, 1'000'000);
}

TEST_F(ReceiveTrace, ShortPacketsNoiseAfterEotAndDiscardedBytes) {
  // Packet 1 cut short: refused once the line has gone quiet; an EOT with noise behind it.
  const Bytes noisyEot = Bytes("\x04") + "Z" + "junk";
  ASSERT_EQ(run({sizing, p1.substr(0, 4), p1, noisyEot, p2, p3, eot}), true);
  const std::vector<std::string> seen = events(traced.lines());
  // Looks for a whole line anywhere in the run; neither order nor repetition is checked.
  auto has = [&](const std::string& line) {
    return std::find(seen.begin(), seen.end(), line) != seen.end();
  };
  const char* expected[] = {
      "rx data packet, wrong length: 4 of 8 bytes, then the line went quiet",
      "rx stray byte behind the EOT: line noise",
      "rx stray bytes, discarded",
      R"(-- status "Packet did not start with SOH")",
      "rx data packet 3, record length 3, CRC good",
  };
  for (const char* line : expected) {
    EXPECT_TRUE(has(line)) << line << "\n" << ::testing::PrintToString(seen);
  }
}

// A sizing packet that stops arriving is refused once the line has been quiet, not after the
// ten-second read, whether it is the first copy (its SOH taken by the handshake, even when
// nothing more of it came) or a copy sent again after a NAK, which comes with its SOH; the
// trace says how much of it came.
TEST_F(ReceiveTrace, AStalledSizingPacketIsRefusedOnceTheLineIsQuiet) {
  const struct {
    const char* what;
    Bytes first;   // what comes of the first copy
    Bytes second;  // of the copy after its NAK
    const char* tracedAs;
  } cases[] = {
      {"the first copy loses a byte", sizing.substr(0, 40) + sizing.substr(41), sizing,
       "rx sizing packet, wrong length: 131 of 132 bytes, then the line went quiet"},
      {"nothing of the first copy but its SOH", sizing.substr(0, 1), sizing,
       "rx sizing packet, wrong length: 0 of 132 bytes, then the line went quiet"},
      {"a copy sent again loses a byte", withByte(sizing, 50, 'X'),
       sizing.substr(0, 60) + sizing.substr(61),
       "rx sizing packet, wrong length: 131 of 132 bytes, then the line went quiet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReceiveRun fresh;
    TracedRig tracedFresh(fresh.rig);
    const bool resentShort = c.second != sizing;
    std::vector<Bytes> script = {c.first, c.second};
    if (resentShort) script.push_back(sizing);
    script.insert(script.end(), {p1, p2, p3, eot});
    ASSERT_EQ(fresh.run(script), true);
    const std::vector<std::string> seen = events(tracedFresh.lines());
    EXPECT_NE(std::find(seen.begin(), seen.end(), c.tracedAs), seen.end())
        << ::testing::PrintToString(seen);
    // The NAK of the short copy: the line quiet for three ticks (a fourth partly) after its
    // last byte, far from the ten seconds of the read.
    const std::vector<sim::LineByte>& line = fresh.rig.line.transcript();
    const std::size_t shortCopyAnswer = resentShort ? 2 : 1;
    std::size_t answers = 0;
    sim::Micros lastByte = 0;
    for (const sim::LineByte& entry : line) {
      if (entry.from == sim::Side::Terminal) lastByte = entry.time;
      if (entry.from == sim::Side::Computer && answers++ == shortCopyAnswer) {
        EXPECT_EQ(entry.byte, NAK);
        EXPECT_GE(entry.time - lastByte, 3 * kTick);
        EXPECT_LT(entry.time - lastByte, 5 * kTick);
        break;
      }
    }
    EXPECT_EQ(fresh.file(), "abc\r\ndef\r\nghi\r\n");
  }
}

TEST_F(ReceiveTrace, EscIsTracedAndTheTraceEndsWithTheFailure) {
  // Four seconds is after the first NAK, about one second in, and before the next, ten seconds
  // later, so just one NAK is traced.
  rig.keyboard.press(kEscKey, VirtualClock::seconds(4));
  ASSERT_EQ(run(nullptr), false);
  const std::vector<std::string> seen = events(traced.lines());
  const std::vector<std::string> expected = {R"(-- status "Handshake")", "tx NAK", "-- key Esc",
                                             R"(-- status "Failed in Hand Shake")"};
  EXPECT_EQ(seen, expected);
}

TEST(TransmitTrace, SentPacketsRepliesNoiseAndSilence) {
  sim::VirtualRig rig;
  TracedRig traced(rig);
  sim::ReceivingTerminal terminal;
  rig.line.setTerminal(&terminal);
  terminal.ready(rig.line, VirtualClock::seconds(1.5));
  terminal.setPolicy([](const sim::ReceivingTerminal::Unit&, std::size_t index) {
    sim::ReceivingTerminal::Reply reply;
    if (index == 1) reply.bytes = kNak;  // packet 1, first time
    if (index == 2) reply.bytes = Bytes("?") + kAck;
    if (index == 3) reply.bytes.clear();  // packet 2 unanswered
    return reply;
  });
  rig.files.addFile("DATA.TXT", "0123456789\r\nabcdefghij\r\n");
  TransmitTransfer transfer(rig.link);
  ASSERT_EQ(transfer.PIT_TRAN(0, "DATA.TXT", 10, 2), true);

  const std::vector<TraceLine> lines = traced.lines();
  const std::vector<std::string> expected = {
      R"(-- status "Hand Shake")",
      "rx NAK, the terminal is ready",
      R"(-- status "Packet Sizing")",
      R"(-- status "Normal Transmission")",
      R"(tx sizing packet: record length 10, records 2, name "DATA.TXT")",
      "rx ACK",
      R"(-- status "Normal Transmission")",
      R"(-- status "Normal Transmission")",
      "tx data packet 1, record length 10",
      "rx NAK",
      R"(-- status " Retry #  2")",
      "tx data packet 1, record length 10, attempt 2, its last byte held back for a terminal "
      "reading out of step",
      "tx the last byte of data packet 1, record length 10, attempt 2",
      "rx stray byte",
      "rx ACK",
      R"(-- status "Normal Transmission")",
      "tx data packet 2, record length 10",
      "rx no answer for 164835 us after the packet's end: the terminal's read is short",
      "tx 3 filler bytes one at a time, each waited on, for the rest of the terminal's read",
      "rx no answer to the filler bytes",
      "tx 12 filler bytes one at a time, each waited on, for the rest of the terminal's read",
      "rx no answer to the filler bytes",
      "rx no answer for 182 ticks",
      R"(-- status " Retry #  2")",
      "tx data packet 2, record length 10, attempt 2",
      "rx ACK",
      R"(-- status "Termination")",
      R"(-- status "Normal Transmission")",
      "tx termination (EOT EOT EOT EOT)",
      "rx ACK",
      R"(-- status "Success")",
  };
  EXPECT_EQ(events(lines), expected);
  ASSERT_EQ(lines.size(), expected.size());
  const Bytes first = dataPacket(1, "0123456789");
  EXPECT_EQ(lines[8].hex, hexOf(first));
  EXPECT_EQ(lines[11].hex, hexOf(first.substr(0, first.size() - 1)));
  EXPECT_EQ(lines[12].hex, hexOf(first.substr(first.size() - 1)));
  EXPECT_EQ(lines[13].hex, "3F");
  EXPECT_EQ(lines[17].hex, "");
  EXPECT_EQ(lines[18].hex, "FA FA FA");
  EXPECT_EQ(lines[20].hex, hexOf(Bytes(12, static_cast<char>(kFillerByte))));
  // The silence after the last filler lasted the 182-tick reply wait.
  EXPECT_EQ(lines[22].hex, "");
  EXPECT_NEAR(static_cast<double>(lines[22].time - lines[21].time), 10e6, 0.06e6);
}

// A trace file that notes the virtual time of every write.
class TimedFile final : public WritableFile {
 public:
  struct Write {
    Micros time;
    std::size_t endsAt;  // the file's length after it
  };
  // Text and writes belong to the caller, because the test reads them after the trace has
  // destroyed this file.
  TimedFile(VirtualClock& clock, std::string& text, std::vector<Write>& writes)
      : clock_(clock), text_(text), writes_(writes) {}
  bool append(std::string_view bytes) override {
    text_ += bytes;
    writes_.push_back({clock_.now(), text_.size()});
    return true;
  }
  bool sync() override { return true; }
  bool close() override { return true; }
  const std::string& error() const override { return error_; }

 private:
  VirtualClock& clock_;
  std::string& text_;
  std::vector<Write>& writes_;
  std::string error_;
};

TEST(TraceWriting, EveryLineReachesTheFileWithinASecondEvenOnASilentLine) {
  sim::VirtualRig rig;
  std::string text;
  std::vector<TimedFile::Write> writes;
  {
    TextTrace trace(std::make_unique<TimedFile>(rig.clock, text, writes),
                    [&rig] { return rig.clock.now(); });
    rig.trace.attach(trace);
    ReceiveTransfer transfer(rig.link);
    // No terminal is attached, so time passes with hardly anything to trace, and the writing
    // cannot rely on new lines to set it off.
    ASSERT_EQ(transfer.PIT_RECV(0), false);  // ten NAKs ten seconds apart, no answer
    // Detached before the trace goes out of scope, so the rig does not keep a reference to a
    // destroyed object. Leaving the scope also ends the trace, so the text is complete when
    // parsed.
    rig.trace.attach(LineTrace::none());
  }
  const std::vector<TraceLine> lines = parseTrace(text);
  ASSERT_EQ(
      std::count_if(lines.begin(), lines.end(), [](const TraceLine& l) { return l.rest == "NAK"; }),
      10);
  std::size_t offset = 0;
  std::size_t write = 0;
  for (const TraceLine& line : lines) {
    // The offset just past this line's newline is the length the file must reach to hold it; the
    // first write whose endsAt is that large delivered the line.
    offset = text.find('\n', offset) + 1;
    while (writes[write].endsAt < offset) ++write;
    EXPECT_LE(writes[write].time - line.time, 1'100'000) << line.rest << " at " << line.time;
  }
  // Never more than one write a second (the last, at the end, aside): lines close together
  // share one.
  for (std::size_t i = 1; i + 1 < writes.size(); ++i) {
    // The first gap is between writes 0 and 1. Writing the loop condition as i + 1 < size() also
    // avoids size() - 1 wrapping round when there are no writes.
    EXPECT_GE(writes[i].time - writes[i - 1].time, 1'000'000) << i << text;
  }
}

TEST(TraceWriting, KeptUntilASecondHasPassedOr64KiBHaveGathered) {
  // The trace reads this variable through its lambda, so time moves only where the test assigns
  // it.
  Micros now = 0;
  sim::FaultyFileSystem files;
  std::string error;
  TextTrace trace(files.create("TRACE", error), [&now] { return now; });
  auto written = [&] { return files.content("TRACE").value_or("").size(); };

  trace.status("one");
  // One microsecond short of the second, so the line must still be held.
  now = 999'999;
  trace.flushIfDue();
  EXPECT_EQ(written(), 0u);
  now = 1'000'000;
  trace.flushIfDue();
  EXPECT_EQ(files.content("TRACE"), "         0 -- status \"one\"\n");
  // Big packets' lines, with no time passing: kept until 64 KiB have gathered. Each line of a
  // 4096-byte packet is 12316 characters, so five stay and the sixth is written with them.
  const Bytes packet(4096, '\xAB');
  const std::size_t before = written();
  int lines = 0;
  // The limit of ten ends the loop if the trace never writes by size.
  while (written() == before && lines < 10) {
    trace.bytes(LineDirection::Received, packet, "data packet");
    ++lines;
  }
  // A line is 15 characters up to the bracket, 3 * 4096 - 1 = 12,287 of hex, 2 for the bracket and
  // space, 11 of text and a newline: 12,316. Five make 61,580, below 65,536; six make 73,896.
  EXPECT_EQ(lines, 6);
  EXPECT_EQ(written() - before, 6u * 12316);

  trace.key("Esc");
  const std::size_t beforeEnd = written();
  // The key line is still held, as the clock has not moved since the last write; finish must write
  // it out. An empty result means no write failed.
  EXPECT_EQ(trace.finish(), "");
  EXPECT_EQ(files.content("TRACE")->substr(beforeEnd), "   1000000 -- key Esc\n");
}

TEST(TraceWriting, AFailedWriteIsKeptWithItsReasonAndEndsTheWriting) {
  sim::FaultyFileSystem files;
  std::string error;
  TextTrace trace(files.create("TRACE", error), [] { return Micros{0}; });
  // The first append succeeds and the second fails, which makes "lost" the line that meets the
  // error.
  files.failAppendAfter(1);
  trace.status("kept");
  EXPECT_TRUE(trace.flush());
  trace.status("lost");
  EXPECT_FALSE(trace.flush());
  trace.status("never tried");
  EXPECT_EQ(trace.finish(), "TRACE: No space left on device");
  // One append for "kept" and one for "lost". The third line adds none, since after a failure the
  // trace no longer touches the file.
  EXPECT_EQ(files.appends(), 2);
  EXPECT_EQ(files.content("TRACE"), "         0 -- status \"kept\"\n");
}

TEST(TraceWriting, NamesAndTextsArePrintableAndQuoted) {
  const struct {
    // A std::string with an explicit length, because a plain literal would end at the zero byte in
    // "A\0B".
    std::string bytes;
    const char* shown;
  } cases[] = {{"DATA.TXT", R"("DATA.TXT")"},
               {" Retry #  2", R"(" Retry #  2")"},
               {std::string("A\0B", 3), R"("A\x00B")"},
               {"say \"hi\" \\ \x7f\xff", R"("say \"hi\" \\ \x7F\xFF")"},
               {"", R"("")"}};
  // Quotes and backslashes gain a backslash, and unprintable bytes become \x with two upper-case
  // digits, so the shown text cannot be mistaken for its own closing quote.
  for (const auto& c : cases) EXPECT_EQ(quotedText(c.bytes), c.shown) << c.shown;
}

}  // namespace
}  // namespace paxlnk::testing
