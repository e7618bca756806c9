// The status server's parts that decide something on their own: the address it may listen
// on, the token's check, station.jsonl read back for a day's arrivals, and the escaping of
// every text a terminal or a file name brings into the page, the JSON and the metrics.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "station/json_log_line.h"
#include "web/access_token.h"
#include "web/http_address.h"
#include "web/journal_reading.h"
#include "web/metrics_text.h"
#include "web/station_status.h"
#include "web/status_json.h"
#include "web/status_page.h"

namespace paxlnk::web {
namespace {

TEST(HttpAddressTest, ReadsNumericAddressesAndKnowsLoopback) {
  struct Case {
    const char* text;
    bool valid;
    const char* host;
    int port;
    bool loopback;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"127.0.0.1:8470", true, "127.0.0.1", 8470, true},
           {"127.8.9.1:0", true, "127.8.9.1", 0, true},
           {"[::1]:8470", true, "::1", 8470, true},
           {"0.0.0.0:8470", true, "0.0.0.0", 8470, false},
           {"[::]:80", true, "::", 80, false},
           {"192.168.1.5:8470", true, "192.168.1.5", 8470, false},
           {"[::ffff:127.0.0.1]:1", true, "::ffff:127.0.0.1", 1, false},
           {"localhost:8470", false, "", 0, false},
           {"::1:8470", false, "", 0, false},
           {"127.0.0.1", false, "", 0, false},
           {"127.0.0.1:65536", false, "", 0, false},
           {"127.0.0.1:-1", false, "", 0, false},
           {"127.0.0.1:", false, "", 0, false},
           {"[::1]8470", false, "", 0, false},
       }) {
    // Declared inside the loop so that the check for a non-empty error cannot be met by the
    // message of an earlier row.
    std::string error;
    const std::optional<HttpAddress> address = readHttpAddress(c.text, error);
    // A mismatch ends the whole test here, which keeps the lines below from dereferencing an empty
    // optional.
    ASSERT_EQ(address.has_value(), c.valid) << c.text << ": " << error;
    if (!address) {
      EXPECT_FALSE(error.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(address->host, c.host) << c.text;
    EXPECT_EQ(address->port, c.port) << c.text;
    EXPECT_EQ(address->loopback, c.loopback) << c.text;
  }
}

// The wrong tokens are near misses of a 19-character token: a prefix of one character, one
// character short, one too many, the first character changed, the last one changed only in case (Z
// to z), and the token twice over. A comparison that stopped at the shorter length, ignored case
// or looked at one end only would accept at least one of them.
TEST(AccessTokenTest, OnlyTheWholeTokenIsTheToken) {
  const std::string token = "0123456789abcdefXYZ";
  EXPECT_TRUE(sameToken(token, token));
  for (const std::string& wrong :
       {std::string(), std::string("0"), token.substr(0, token.size() - 1), token + "Z",
        "1" + token.substr(1), token.substr(0, token.size() - 1) + "z", token + token,
        std::string(token.size(), '\0')}) {
    EXPECT_FALSE(sameToken(wrong, token)) << wrong;
  }
}

// Gives each test a new folder under /tmp and deletes it with its contents afterwards. GoogleTest
// builds a fresh fixture object per test, so dir_ is not shared between them.
class ScratchFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/paxlnk-token-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Every call reuses the one path dir_/token, so a file written earlier in the test is gone after
  // the next call.
  std::string write(const std::string& content, mode_t mode) {
    const std::string path = dir_ + "/token";
    // An earlier call may have left the file with mode 0400, which an ordinary user cannot open
    // for writing; removing it first needs only write permission on the folder.
    std::filesystem::remove(path);
    // The temporary stream closes at the end of this statement, so the content is on file before
    // the mode is narrowed. The chmod that follows sets the exact mode, whatever the umask made of
    // the new file.
    std::ofstream(path) << content;
    ::chmod(path.c_str(), mode);
    return path;
  }
  std::string dir_;
};

// A good file holds 16 characters here, the lower limit, with or without a final newline, and may
// be read-only for its owner. The table then breaks one condition at a time and looks for the part
// of the message that tells the user what to change.
TEST_F(ScratchFolderTest, TakesOneSecretOfTheStationsUserAlone) {
  std::string error;
  EXPECT_EQ(readAccessToken(write("0123456789abcdef\n", 0600), error), "0123456789abcdef");
  EXPECT_EQ(readAccessToken(write("0123456789abcdef", 0400), error), "0123456789abcdef");
  struct Case {
    std::string content;
    mode_t mode;
    const char* why;
  };
  // Read permission for the group (0640) or for others (0604) is enough for a refusal. A newline
  // between two tokens is reported like a space, while 300 characters are reported as more than
  // one token and not as a wrong length.
  for (const Case& c : std::initializer_list<Case>{
           {"0123456789abcdef\n", 0640, "chmod 600"},
           {"0123456789abcdef\n", 0604, "chmod 600"},
           {"short\n", 0600, "16 to 256"},
           {"0123456789 abcdef\n", 0600, "without spaces"},
           {"0123456789abcdef\nsecond-token-here\n", 0600, "without spaces"},
           {std::string(300, 'a'), 0600, "more than one token"},
       }) {
    // Without this, a message left by the previous row could satisfy the search below.
    error.clear();
    EXPECT_FALSE(readAccessToken(write(c.content, c.mode), error)) << c.content;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
  // The link's target would be accepted if read directly, so the refusal can only come from the
  // path being a link.
  std::filesystem::create_symlink(write("0123456789abcdef\n", 0600), dir_ + "/link");
  EXPECT_FALSE(readAccessToken(dir_ + "/link", error));
  EXPECT_FALSE(readAccessToken(dir_, error));
}

// Local days and clock times depend on the time zone, so it is fixed to UTC first; the setting is
// not undone and stays for later tests in the same process.
TEST_F(ScratchFolderTest, JournalLinesGiveTheArrivalsOfALocalDay) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const std::string journal = dir_ + "/station.jsonl";
  StationEvent arrival;
  arrival.time = std::chrono::sys_days{std::chrono::year{2027} / 1 / 3} + std::chrono::hours{9};
  arrival.port = "COM1";
  arrival.kind = StationEventKind::Received;
  arrival.name = "A \"quoted\" \\ name";
  arrival.path = "inbox/20270103T090000Z-COM1-A";
  arrival.recordLength = 20;
  arrival.records = 7;
  StationEvent failure = arrival;
  failure.kind = StationEventKind::Failed;
  StationEvent nextDay = arrival;
  nextDay.time += std::chrono::hours{24};
  // The journal mixes two arrivals of 3 January with a line that is not JSON, a failure of the
  // same day, a line of over 70000 characters and an arrival a day later. The second arrival is
  // last, so it is found only if reading goes on past all of these. It equals the first, and both
  // count: repeated lines are not merged.
  std::ofstream(journal) << jsonLogLine(arrival) << "not json at all\n"
                         << jsonLogLine(failure)
                         << "{\"event\":\"received\",\"time\":" + std::string(70000, ' ') + "1}\n"
                         << jsonLogLine(nextDay) << jsonLogLine(arrival);
  std::string error;
  const std::optional<DayArrivals> day = arrivalsOn(journal, "2027-01-03", 10, error);
  ASSERT_TRUE(day) << error;
  ASSERT_EQ(day->arrivals.size(), 2u);
  EXPECT_FALSE(day->truncated);
  EXPECT_EQ(day->arrivals[0].name, "A \"quoted\" \\ name");
  EXPECT_EQ(day->arrivals[0].records, 7);
  EXPECT_EQ(day->arrivals[0].clock, "09:00:00");
  EXPECT_EQ(day->arrivals[0].href, "/inbox/20270103T090000Z-COM1-A");
  EXPECT_EQ(arrivalsOn(journal, "2027-01-04", 10, error)->arrivals.size(), 1u);
  // Two arrivals against a limit of 1 set the flag, while the limit of 10 above leaves it clear.
  EXPECT_TRUE(arrivalsOn(journal, "2027-01-03", 1, error)->truncated);
  // A journal that does not exist is a day without arrivals, not an error: the result still holds
  // a value.
  EXPECT_TRUE(arrivalsOn(dir_ + "/none.jsonl", "2027-01-03", 1, error)->arrivals.empty());
  // The name is looked up without the inbox/ in front of it that the event's path carries.
  EXPECT_TRUE(journalHasArrival(journal, "20270103T090000Z-COM1-A"));
  EXPECT_FALSE(journalHasArrival(journal, "20270103T090000Z-COM1-B"));
  // 2027 is not a leap year, so 29 February is refused here and accepted for 2028. The other rows
  // fail on form: a one-digit month, a trailing character, nothing at all, no dashes.
  for (const char* date : {"2027-02-29", "2027-1-03", "2027-01-03x", "", "20270103"}) {
    EXPECT_FALSE(isCalendarDate(date)) << date;
  }
  EXPECT_TRUE(isCalendarDate("2028-02-29"));
}

// A snapshot with a terminal's hostile name in every place a text goes.
StatusSnapshot hostileSnapshot() {
  // Holds the characters with a meaning in HTML, in a quoted attribute, in JSON or in a metrics
  // label, so one text exercises the escaping of each output.
  const std::string hostile = "<img src=x onerror=alert(1)>\"'&\\";
  StatusSnapshot status;
  status.title = "PAXLNK station";
  status.version = "1\"\\\n";
  PortStatus port;
  port.port = "COM1";
  port.device = hostile;
  port.state = "receiving";
  port.name = hostile;
  port.percent = 50;
  port.progress = {5, 10, 20, 0, 1.0, 5.0};
  status.ports.push_back(port);
  // push_back has copied the first port, so changing the same object makes a second row, now
  // failed and with a cause, and leaves the first one receiving.
  port.state = "failed";
  port.cause = hostile;
  status.ports.push_back(port);
  EventStatus arrival;
  arrival.name = hostile;
  arrival.path = "inbox/" + hostile;
  arrival.href = "/inbox/" + percentEncoded(hostile);
  status.arrivals.push_back(arrival);
  EventStatus failure = arrival;
  failure.cause = hostile;
  status.failures.push_back(failure);
  return status;
}

TEST(StatusRenderingTest, NoTextFromATerminalReachesThePageAsMarkup) {
  const std::string page = statusPage(hostileSnapshot());
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_EQ(page.find("\"'&\\"), std::string::npos);
  // The backslash stays as it is, since HTML gives it no meaning; the other five special
  // characters become entities.
  EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt;&quot;&#39;&amp;\\"), std::string::npos);
  // The link carries the percent-encoded name, in which even the quote is %22, so it cannot end
  // the attribute.
  EXPECT_NE(page.find("href=\"/inbox/%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E%22%27%26%5C\""),
            std::string::npos);
  // Only the station's own script and style: nothing inline.
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_EQ(page.find("style="), std::string::npos);
  // The hostile name brings the word onerror into the page as plain text, so a search for that
  // word would fail even on a correct page; onload does not occur in it.
  EXPECT_EQ(page.find("onload"), std::string::npos);
}

TEST(StatusRenderingTest, TheJsonAndTheMetricsEscapeTheirTexts) {
  const std::string json = statusJson(hostileSnapshot());
  // JSON needs only the quote and the backslash escaped here; the angle brackets, the apostrophe
  // and the ampersand pass unchanged, unlike in the page.
  EXPECT_NE(json.find("\"name\":\"<img src=x onerror=alert(1)>\\\"'&\\\\\""), std::string::npos);
  EXPECT_NE(json.find("\"version\":\"1\\\"\\\\\\n\""), std::string::npos);
  const std::string metrics = metricsText(hostileSnapshot());
  // The version's real newline must come out as a backslash and an n, because a raw one would end
  // the metric's line in the middle of its label.
  EXPECT_NE(metrics.find("paxlnk_station_build_info{version=\"1\\\"\\\\\\n\"} 1\n"),
            std::string::npos);
  EXPECT_NE(metrics.find("paxlnk_station_ports{state=\"receiving\"} 1\n"), std::string::npos);
  EXPECT_NE(metrics.find("paxlnk_station_ports{state=\"failed\"} 1\n"), std::string::npos);
}

// The snapshot a station's model gives: rows in their states, today's arrivals newest first
// with their links, the totals counted from the rows, and a port whose worker ended.
TEST(StationStatusTest, ReadsTheModelAsTheDashboardDoes) {
  // COM3 is given no state below, so it shows what a row reports by default: waiting.
  StationModel model({{"COM1", "/dev/ttyUSB0"}, {"COM2", "/dev/ttyUSB1"}, {"COM3", "/dev/x"}});
  // The same moment stamps the events and asks for the snapshot, so both fall on one local day.
  const WallTime now = std::chrono::system_clock::now();
  port_state::Receiving receiving{"B\x1B.TXT", 25, 30, {50, 200, 40, 2, 10.0, 5.0}};
  model.show(0, receiving);
  model.show(1, port_state::Gone{});
  for (const char* name : {"FIRST", "SECOND"}) {
    StationEvent arrival;
    arrival.time = now;
    arrival.port = "COM3";
    arrival.kind = StationEventKind::Received;
    arrival.name = name;
    arrival.path = std::string("inbox/T-COM3-") + name;
    arrival.records = 3;
    arrival.recordLength = 10;
    model.tally().count(arrival);
  }
  StationEvent lost;
  lost.time = now;
  lost.port = "COM3";
  lost.kind = StationEventKind::Failed;
  lost.cause = "the line was lost";
  lost.failure = "line_lost";
  model.tally().count(lost);

  StatusSnapshot status = stationStatus(model, now, "9.9");
  EXPECT_TRUE(status.healthy);
  ASSERT_EQ(status.ports.size(), 3u);
  EXPECT_EQ(status.ports[0].state, "receiving");
  // The escape byte in the terminal's name has become the four visible characters \x1B in the
  // snapshot, before any output format adds its own escaping.
  EXPECT_EQ(status.ports[0].name, "B\\x1B.TXT");
  EXPECT_EQ(status.ports[0].progress.records, 50);
  EXPECT_EQ(status.ports[1].state, "gone");
  EXPECT_EQ(status.ports[2].state, "waiting");
  EXPECT_EQ(status.totals.busy, 1);
  EXPECT_EQ(status.totals.gone, 1);
  EXPECT_EQ(status.totals.waiting, 1);
  ASSERT_EQ(status.arrivals.size(), 2u);
  EXPECT_EQ(status.arrivals[0].name, "SECOND");
  EXPECT_EQ(status.arrivals[0].href, "/inbox/T-COM3-SECOND");
  ASSERT_EQ(status.failures.size(), 1u);
  // The kind comes from the event's failure code; the readable sentence is in cause.
  EXPECT_EQ(status.failures[0].kind, "line_lost");
  EXPECT_EQ(status.counts.arrivals, 2);
  // Two arrivals of 3 records of 10 bytes each: 2 * 3 * 10 = 60. The failure adds nothing.
  EXPECT_EQ(status.counts.bytesReceived, 60);
  const std::string metrics = metricsText(status);
  EXPECT_NE(metrics.find("paxlnk_station_failures_total{kind=\"line_lost\"} 1\n"),
            std::string::npos);
  EXPECT_NE(metrics.find("paxlnk_station_up 1\n"), std::string::npos);

  // Index 2 is COM3, the row that was waiting. One unserved port is enough to make the whole
  // station unhealthy and the up metric 0.
  model.setServed(2, false);
  status = stationStatus(model, now, "9.9");
  EXPECT_FALSE(status.healthy);
  EXPECT_EQ(status.ports[2].state, "unserved");
  EXPECT_NE(metricsText(status).find("paxlnk_station_up 0\n"), std::string::npos);
  // Another day's lists are empty; the counts stay.
  status = stationStatus(model, now + std::chrono::hours{48}, "9.9");
  // 48 hours is another calendar date whatever the time of day the test runs.
  EXPECT_TRUE(status.arrivals.empty());
  EXPECT_EQ(status.counts.arrivals, 2);
}

// An empty result means refusal. The name must be a single component directly below inbox/, so dot
// names, a further slash, another folder and the leading slash of a link are turned away.
TEST(StatusRenderingTest, InboxNamesAreOnlyPlainNamesInTheInbox) {
  EXPECT_EQ(inboxName("inbox/20270103T090000Z-COM1-A.TXT"), "20270103T090000Z-COM1-A.TXT");
  for (const char* path :
       {"inbox/", "inbox/.", "inbox/..", "inbox/a/b", "outbox/sent/A", "inboxA", "/inbox/A", ""}) {
    EXPECT_EQ(inboxName(path), "") << path;
  }
}

}  // namespace
}  // namespace paxlnk::web
