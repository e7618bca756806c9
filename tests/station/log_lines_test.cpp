// What a site's service log and its scripts see of each event.
#include <gtest/gtest.h>

#include <string>

#include "station/journal_stream.h"
#include "station/json_log_line.h"
#include "station/plain_log_line.h"

namespace paxlnk {
namespace {

using namespace std::chrono;
using namespace std::string_literals;

// sys_days counts in UTC, so the expected 2026-12-25T19:45:01Z holds whatever time zone the test
// machine is set to.
const WallTime kTime = WallTime(sys_days(2026y / 12 / 25)) + 19h + 45min + 1s;

// An arrival with every field the tests look at set except the cause. Tests take a copy and change
// only what their case is about.
StationEvent received() {
  StationEvent event;
  event.time = kTime;
  event.port = "COM3";
  event.device = "/dev/ttyUSB2";
  event.kind = StationEventKind::Received;
  event.name = "DATA.TXT";
  event.path = "inbox/20261225T194501Z-COM3-DATA.TXT";
  event.recordLength = 80;
  event.records = 120;
  return event;
}

// Each case leaves out or swaps one detail: an event with a name shows the name and not the
// device, one without a name shows the device, and a cause comes last after a colon.
TEST(PlainLogLine, TimePortEventAndTheDetailsThatFit) {
  StationEvent failed = received();
  failed.kind = StationEventKind::Failed;
  failed.path = "inbox/.part/20261225T194501Z-COM3-DATA.TXT";
  // One record, to get the singular "1 record" where received() gives "120 records".
  failed.records = 1;
  failed.cause = "the terminal stopped answering";
  StationEvent gone;
  gone.time = kTime;
  gone.port = "COM5";
  gone.device = "/dev/ttyUSB4";
  gone.kind = StationEventKind::Gone;
  gone.cause = "the device went away";
  StationEvent waiting = gone;
  waiting.kind = StationEventKind::Waiting;
  // Without a cause the line ends after the device, with no colon left hanging.
  waiting.cause.reset();
  // Neither port nor device: a dash holds the port's place, so the event stays the third word, and
  // the cause follows without a colon as nothing stands before it.
  StationEvent stopping;
  stopping.time = kTime;
  stopping.kind = StationEventKind::Stopping;
  stopping.cause = "SIGTERM";
  StationEvent hook = received();
  hook.kind = StationEventKind::HookFailed;
  // With the count unset the line goes from the name straight to the path.
  hook.records.reset();
  hook.cause = "exited with status 3";

  const struct {
    StationEvent event;
    const char* line;
  } cases[] = {
      {received(),
       "2026-12-25T19:45:01Z COM3 received DATA.TXT, 120 records, "
       "inbox/20261225T194501Z-COM3-DATA.TXT\n"},
      {failed,
       "2026-12-25T19:45:01Z COM3 failed DATA.TXT, 1 record, "
       "inbox/.part/20261225T194501Z-COM3-DATA.TXT: the terminal stopped answering\n"},
      {gone, "2026-12-25T19:45:01Z COM5 gone /dev/ttyUSB4: the device went away\n"},
      {waiting, "2026-12-25T19:45:01Z COM5 waiting /dev/ttyUSB4\n"},
      {stopping, "2026-12-25T19:45:01Z - stopping SIGTERM\n"},
      {hook,
       "2026-12-25T19:45:01Z COM3 hook-failed DATA.TXT, inbox/20261225T194501Z-COM3-DATA.TXT: "
       "exited with status 3\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(plainLogLine(c.event), c.line);
}

// Under journald each line carries its priority and no time of its own: the journal stamps it.
TEST(JournalLogLine, PriorityPrefixAndNoTimestamp) {
  StationEvent failed = received();
  failed.kind = StationEventKind::Failed;
  failed.cause = "the terminal stopped answering";
  StationEvent gone = received();
  gone.kind = StationEventKind::Gone;
  StationEvent hook = received();
  hook.kind = StationEventKind::HookFailed;
  StationEvent notice = received();
  notice.kind = StationEventKind::Notice;
  StationEvent waiting = received();
  waiting.kind = StationEventKind::Waiting;
  // The numbers are syslog priorities, which journald reads from the <N> in front: 3 is an error,
  // 4 a warning, 6 information.
  const struct {
    StationEvent event;
    const char* prefix;
  } cases[] = {
      {failed, "<3>COM3 failed "}, {hook, "<4>COM3 hook-failed "},    {gone, "<4>COM3 gone "},
      {notice, "<4>COM3 notice "}, {received(), "<6>COM3 received "}, {waiting, "<6>COM3 waiting "},
  };
  for (const auto& c : cases) {
    // The stamp 2026-12-25T19:45:01Z has 20 characters and a space follows, so the plain line's
    // port starts at 21; in the journal's line it starts right after the '>'.
    const std::string line = journalLogLine(c.event);
    EXPECT_EQ(line.rfind(c.prefix, 0), 0u) << line;
    // The rest is the plain line's, after its time.
    EXPECT_EQ(line.substr(line.find('>') + 1), plainLogLine(c.event).substr(21)) << line;
  }
}

// The text has to be the device number, a colon and the inode number in decimal, both equal to
// those of the output and with nothing after them.
TEST(JournalStream, OnlyTheDeviceAndInodeOfTheOutputMatch) {
  struct stat output {};
  output.st_dev = 25;
  output.st_ino = 123456;
  EXPECT_TRUE(isJournalStream("25:123456", output));
  // Near misses: one number off by one, a half missing, another separator, no digits, a trailing
  // letter, and nothing at all.
  for (const char* other :
       {"25:123457", "26:123456", "25:", ":123456", "25-123456", "x:y", "25:123456x", ""}) {
    EXPECT_FALSE(isJournalStream(other, output)) << other;
  }
  // A null pointer is what getenv gives for a variable that is not set; it counts as no match.
  EXPECT_FALSE(isJournalStream(nullptr, output));
}

// A terminal's name may hold any byte; neither a journal nor a terminal showing the log
// may take one of them for a line end or an escape sequence.
TEST(PlainLogLine, NoByteOutsidePrintableAsciiReachesTheLine) {
  // \x1B starts an escape sequence, and \x9B alone does the same on terminals that honour 8-bit
  // controls, so bytes above 0x7F have to be escaped as well.
  StationEvent event = received();
  event.name = "A\x1B[2J\r\nB\x9B\xE9"s;
  event.path = "inbox/\xE9"s;
  event.cause = "line\nbreak"s;
  EXPECT_EQ(plainLogLine(event),
            "2026-12-25T19:45:01Z COM3 received A\\x1B[2J\\x0D\\x0AB\\x9B\\xE9, 120 records, "
            "inbox/\\xE9: line\\x0Abreak\n");
}

TEST(JsonLogLine, EveryControlByteQuoteAndBackslashIsEscaped) {
  const char* expected[32] = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
      "\\b",     "\\t",     "\\n",     "\\u000B", "\\f",     "\\r",     "\\u000E", "\\u000F",
      "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001A", "\\u001B", "\\u001C", "\\u001D", "\\u001E", "\\u001F",
  };
  for (int byte = 0; byte < 32; ++byte) {
    std::string quoted = "\"";
    quoted.append(expected[byte]).append("\"");
    // Built with a count of one, so that byte 0 is a character of the string and does not end it.
    EXPECT_EQ(jsonString(std::string(1, static_cast<char>(byte))), quoted) << byte;
  }
  // JSON itself would allow DEL unescaped; here it is escaped like the control bytes below 32.
  EXPECT_EQ(jsonString("\x7F"), "\"\\u007F\"");
  EXPECT_EQ(jsonString("say \"hi\" \\ bye"), "\"say \\\"hi\\\" \\\\ bye\"");
  EXPECT_EQ(jsonString("plain ~ text"), "\"plain ~ text\"");
}

TEST(JsonLogLine, FieldsInTheirOrderWithNullsForWhatIsNotKnown) {
  EXPECT_EQ(jsonLogLine(received()),
            "{\"time\":\"2026-12-25T19:45:01Z\",\"port\":\"COM3\",\"device\":\"/dev/ttyUSB2\","
            "\"event\":\"received\",\"name\":\"DATA.TXT\","
            "\"path\":\"inbox/20261225T194501Z-COM3-DATA.TXT\",\"record_length\":80,"
            "\"records\":120,\"cause\":null}\n");
  // Fields never set still appear, as null, so a script finds the same keys in the same order on
  // every line.
  StationEvent stopping;
  stopping.time = kTime;
  stopping.kind = StationEventKind::Stopping;
  EXPECT_EQ(jsonLogLine(stopping),
            "{\"time\":\"2026-12-25T19:45:01Z\",\"port\":null,\"device\":null,"
            "\"event\":\"stopping\",\"name\":null,\"path\":null,\"record_length\":null,"
            "\"records\":null,\"cause\":null}\n");
}

// The name is shown as on stderr first (\xNN), then JSON-escaped: the backslash of \xNN
// doubles, and a quote in the name is escaped, so the line stays one valid object.
TEST(JsonLogLine, ANameIsShownSafelyAndThenEscaped) {
  StationEvent event = received();
  event.name = "\"A\"\n\xE9\\"s;
  // The tab has become \x09 before JSON sees it, so the line holds \\x09 and not JSON's own \t.
  event.cause = "x\ty"s;
  const std::string line = jsonLogLine(event);
  EXPECT_NE(line.find(",\"name\":\"\\\"A\\\"\\\\x0A\\\\xE9\\\\\","), std::string::npos) << line;
  EXPECT_NE(line.find(",\"cause\":\"x\\\\x09y\"}"), std::string::npos) << line;
  // The one line end is the last character: an event stays one line even with a newline in its
  // name.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
}

}  // namespace
}  // namespace paxlnk
