// The RFC 2217 session's data path and com-port commands: every byte value through it both
// ways, Telnet sequences split across segments anywhere, commands held until the server takes
// the option, answers and notifications kept out of the data.
#include "serial/network/rfc2217_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "serial/network/telnet_codes.h"
#include "support/telnet_bytes.h"

namespace paxlnk::testing {
namespace {

using namespace telnet;
using Kind = TelnetEvent::Kind;

// Takes the waiting output out of the session, so a second call returns only what was added since.
// Tests also call it just to discard bytes they do not check.
Octets outputOf(Rfc2217Session& session) {
  Octets out;
  session.appendOutputTo(out);
  return out;
}

// Feeds one segment and returns the line's data found in it. Answers the segment provokes stay in
// the session until outputOf takes them.
Octets dataOf(Rfc2217Session& session, const Octets& segment) {
  Octets data;
  session.receive(segment, data);
  return data;
}

// Takes the events as well as describing them, so each call covers only what happened since the
// last.
std::vector<std::string> describedEvents(Rfc2217Session& session) {
  std::vector<std::string> lines;
  for (const TelnetEvent& event : session.takeEvents()) lines.push_back(describe(event));
  return lines;
}

// A session that has negotiated with a server like ser2net, its opening bytes and events
// taken.
class AgreedSessionTest : public ::testing::Test {
 protected:
  // The order matters: the greeting makes the session answer (it refuses ECHO), so output and
  // events are emptied after it. Tests then see only what they cause themselves.
  AgreedSessionTest() {
    session_.start();
    dataOf(session_, ser2netGreeting());
    outputOf(session_);
    session_.takeEvents();
  }
  Rfc2217Session session_;
};

// The line's data with every byte value, runs of 255, and what a Telnet layer that rewrites
// line ends would touch: CR NUL, CR LF, a lone CR at the end.
Octets awkwardData() {
  // Gives 279 bytes: the 256 values in order, then 14 and 9 more. Ten of them are 255, so the
  // encoded form is 289 bytes long.
  Octets data(256);
  std::iota(data.begin(), data.end(), std::uint8_t{0});
  data.insert(data.end(), {255, 255, 255, 255, 255, 13, 0, 13, 10, 10, 13, 0, 0, 255});
  // Bytes that would be a command if they followed an IAC: IAC WILL ECHO as data.
  data.insert(data.end(), {255, kWill, kEcho, 255, kSb, kComPortOption, 255, kSe, 13});
  return data;
}

TEST_F(AgreedSessionTest, EveryByteValueRoundTripsUnchanged) {
  const Octets data = awkwardData();
  session_.send(data);
  const Octets wire = outputOf(session_);
  EXPECT_EQ(wire.size(), data.size() + std::count(data.begin(), data.end(), 255))
      << "each 255 doubled, nothing else added";

  // The far end is a session that was never started. It has no opening requests of its own
  // waiting, so any output it holds after decoding would be an answer to data mistaken for a
  // command.
  Rfc2217Session far;
  EXPECT_EQ(dataOf(far, wire), data);
  EXPECT_FALSE(far.hasOutput()) << "nothing in the data was taken for a command";
}

// A server that refuses BINARY changes nothing: CR NUL and CR LF still pass as they are.
TEST(RefusedBinaryTest, DataStillPassesUnchangedBothWays) {
  Rfc2217Session session;
  session.start();
  // BINARY is refused in both directions while COM-PORT-OPTION is accepted, so the refusal of
  // BINARY is the one thing that could change how data is treated.
  dataOf(session, joined({dont(kBinary), wont(kBinary), doOption(kComPortOption)}));
  outputOf(session);
  const Octets data = awkwardData();

  session.send(data);
  Octets wire = outputOf(session);
  Rfc2217Session far;
  EXPECT_EQ(dataOf(far, wire), data);

  Octets fromServer;
  far.send(data);
  far.appendOutputTo(fromServer);
  EXPECT_EQ(dataOf(session, fromServer), data);
}

// The session has not been started, which shows that encoding does not wait for negotiation. Seven
// bytes become ten, one more for each of the three 255s, and an empty send leaves nothing to
// write.
TEST(Rfc2217EncodingTest, DoublesEach255AndNothingElse) {
  Rfc2217Session session;
  session.send(Octets{1, 255, 2, 255, 255, 13, 0});
  EXPECT_EQ(outputOf(session), (Octets{1, 255, 255, 2, 255, 255, 255, 255, 13, 0}));
  session.send(Octets{});
  EXPECT_FALSE(session.hasOutput());
}

// A stream from the server and all that must come of it: the line's data, the bytes sent back, the
// speed in force (empty when no answer gave one) and the events in order.
struct SplitCase {
  const char* what;
  Octets stream;
  Octets data;
  Octets answer;
  std::optional<std::uint32_t> speed;
  std::vector<std::string> events;
  friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.what; }
};

class SplitSequenceTest : public ::testing::TestWithParam<SplitCase> {};

// Each stream, cut in two at every point and fed as two segments, gives the same data,
// answers, speed and events as whole; so does feeding it one byte a segment.
TEST_P(SplitSequenceTest, AnySplitGivesWhatTheWholeGives) {
  const SplitCase& c = GetParam();
  // Each way of cutting gets a new session, because the parser carries its state from one segment
  // to the next. `data` is shared by the segments, since receive appends to it.
  const auto check = [&](const std::vector<Octets>& segments, const std::string& how) {
    Rfc2217Session session;
    Octets data;
    for (const Octets& segment : segments) session.receive(segment, data);
    EXPECT_EQ(data, c.data) << how;
    EXPECT_EQ(outputOf(session), c.answer) << how;
    EXPECT_EQ(session.speedInForce(), c.speed) << how;
    EXPECT_EQ(describedEvents(session), c.events) << how;
  };
  // The first and last cuts put an empty segment before or after the whole stream, so the uncut
  // stream and an empty read are covered too.
  for (std::size_t cut = 0; cut <= c.stream.size(); ++cut) {
    check({Octets(c.stream.begin(), c.stream.begin() + static_cast<std::ptrdiff_t>(cut)),
           Octets(c.stream.begin() + static_cast<std::ptrdiff_t>(cut), c.stream.end())},
          "cut after byte " + std::to_string(cut));
  }
  std::vector<Octets> bytes;
  for (std::uint8_t byte : c.stream) bytes.push_back({byte});
  check(bytes, "one byte a segment");
}

// The sessions here are not started, yet they still refuse options. In the speed case the value
// bytes 0, 0, 255, 255 must be undoubled before they are read, giving 0x0000FFFF = 65535; a cut
// between the two halves of a doubled 255 must not end the subnegotiation.
INSTANTIATE_TEST_SUITE_P(
    Sequences, SplitSequenceTest,
    ::testing::Values(
        SplitCase{"Doubled255BetweenData",
                  {'A', 255, 255, 'B', 255, 255, 255, 255},
                  {'A', 255, 'B', 255, 255},
                  {},
                  std::nullopt,
                  {}},
        SplitCase{"OptionRequestsInTheMiddleOfAPacket",
                  joined({{1, 0x5A, 0xA5}, will(kEcho), {'x', 255, 255}, doOption(24), {4}}),
                  {1, 0x5A, 0xA5, 'x', 255, 4},
                  joined({dont(kEcho), wont(24)}),
                  std::nullopt,
                  {"received WILL ECHO", "sent DONT ECHO", "received DO option 24",
                   "sent WONT option 24"}},
        SplitCase{"SpeedAnswerWithADoubled255Inside",
                  joined({{'a'}, comPort(101, {0, 0, 255, 255}), {'b'}}),
                  {'a', 'b'},
                  {},
                  65535u,
                  {"server answered SET-BAUDRATE 65535"}},
        SplitCase{"LineStateOf255AndModemStateBetweenData",
                  joined({{'p'}, comPort(106, {255}), {'q'}, comPort(107, {0x30}), {'r'}}),
                  {'p', 'q', 'r'},
                  {},
                  std::nullopt,
                  {"line state 0xFF: timeout, shift register empty, holding register empty, "
                   "break, framing error, parity error, overrun, data ready",
                   "modem state 0x30: DSR, CTS"}},
        SplitCase{"SubnegotiationOfAnotherOptionThenData",
                  joined({{Octets{kIac, kSb, 24, 1, 255, 255, kIac, kSe}}, {'z'}}),
                  {'z'},
                  {},
                  std::nullopt,
                  {"ignored a subnegotiation of option 24"}},
        SplitCase{"NopAndGoAheadBetweenData",
                  {'m', kIac, kNop, 'n', kIac, kGa, 'o'},
                  {'m', 'n', 'o'},
                  {},
                  std::nullopt,
                  {"received NOP", "received GO-AHEAD"}}),
    [](const auto& test) { return std::string(test.param.what); });

// configureLine is called before the server has agreed, so its eight commands are held. Taking the
// output first leaves the commands alone in the next check. The speed goes out as four bytes,
// highest first: 115200 is 0x0001C200.
TEST(Rfc2217SessionTest, ComPortCommandsWaitForTheServersAgreement) {
  Rfc2217Session session;
  session.start();
  session.configureLine(115200);
  outputOf(session);
  EXPECT_EQ(session.takeEvents().size(), 5u) << "only the five requests went out";

  // The agreement itself needs no answer, since it completes the session's own WILL, so the output
  // it releases is just the held commands in the order they were made.
  dataOf(session, doOption(kComPortOption));
  EXPECT_EQ(outputOf(session),
            joined({comPort(comport::kSetBaudRate, {0x00, 0x01, 0xC2, 0x00}),
                    comPort(comport::kSetDataSize, {8}), comPort(comport::kSetParity, {1}),
                    comPort(comport::kSetStopSize, {1}), comPort(comport::kSetControl, {1}),
                    comPort(comport::kSetControl, {14}), comPort(comport::kSetControl, {8}),
                    comPort(comport::kSetControl, {11})}));
  EXPECT_EQ(describedEvents(session),
            (std::vector<std::string>{"received DO COM-PORT-OPTION", "sent SET-BAUDRATE 115200",
                                      "sent SET-DATASIZE 8", "sent SET-PARITY no parity",
                                      "sent SET-STOPSIZE 1",
                                      "sent SET-CONTROL no flow control (outbound)",
                                      "sent SET-CONTROL no flow control (inbound)",
                                      "sent SET-CONTROL DTR on", "sent SET-CONTROL RTS on"}));
  // The speed in force is set by the server's answer and not by the request, so a caller cannot
  // take a speed as accepted merely because it was asked for.
  EXPECT_FALSE(session.speedInForce()) << "sent is not in force";
}

// With the option agreed nothing is held back: each call adds its own command, and the three are
// neither merged nor reordered.
TEST_F(AgreedSessionTest, PurgesGoOutAtOnceWithTheirValues) {
  session_.purge(Rfc2217Session::PurgeTarget::kReceive);
  session_.purge(Rfc2217Session::PurgeTarget::kTransmit);
  session_.purge(Rfc2217Session::PurgeTarget::kBoth);
  EXPECT_EQ(outputOf(session_),
            joined({comPort(comport::kPurgeData, {1}), comPort(comport::kPurgeData, {2}),
                    comPort(comport::kPurgeData, {3})}));
}

// 0x00FF00FF is 16711935, chosen for its bytes 00 FF 00 FF and not as a speed. Sent undoubled,
// either FF would read as the start of a Telnet command. Only the front of the output is compared,
// as configureLine adds its other commands behind the speed.
TEST_F(AgreedSessionTest, AValueByte255IsDoubledInACommand) {
  session_.configureLine(0x00FF00FF);
  const Octets out = outputOf(session_);
  const Octets baud = comPort(comport::kSetBaudRate, {0x00, 0xFF, 0x00, 0xFF});
  ASSERT_GE(out.size(), baud.size());
  EXPECT_EQ(Octets(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(baud.size())), baud);
}

TEST(Rfc2217SessionTest, ARefusedComPortOptionDropsTheCommandsAndSaysSo) {
  Rfc2217Session session;
  session.start();
  session.configureLine(19200);
  outputOf(session);
  session.takeEvents();
  dataOf(session, dont(kComPortOption));
  EXPECT_EQ(outputOf(session), Octets{});
  EXPECT_TRUE(session.comPortRefused());
  const std::vector<std::string> events = describedEvents(session);
  // One event for the DONT received and one for each of the eight held commands; index 1 is
  // therefore the first command dropped.
  ASSERT_EQ(events.size(), 9u);
  EXPECT_EQ(events[1], "SET-BAUDRATE 19200 not sent: the server refused COM-PORT-OPTION");

  // After the refusal a new command is not held for a later agreement but dropped at once, and the
  // event is its only trace.
  session.purge(Rfc2217Session::PurgeTarget::kBoth);
  EXPECT_FALSE(session.hasOutput());
  EXPECT_EQ(describedEvents(session),
            (std::vector<std::string>{
                "PURGE-DATA purge both buffers not sent: the server refused COM-PORT-OPTION"}));
}

// The bytes are read highest first: 0x00004B00 is 19200 and 0x0001C200 is 115200. Each usable
// answer replaces the one before it.
TEST_F(AgreedSessionTest, TheSpeedInForceIsTheServersLastAnswer) {
  EXPECT_FALSE(session_.speedInForce());
  dataOf(session_, comPort(101, {0, 0, 0x4B, 0}));
  EXPECT_EQ(session_.speedInForce(), 19200u);
  // sredird sends eight value bytes; the speed is in the first four.
  dataOf(session_, comPort(101, {0, 1, 0xC2, 0, 0, 0, 0, 0}));
  EXPECT_EQ(session_.speedInForce(), 115200u);
  // A short answer and a zero speed tell nothing: the speed stays as it was.
  dataOf(session_, comPort(101, {0, 0}));
  // The two useless answers are traced differently: two value bytes are too few and are reported
  // as ignored, while a speed of 0 is complete and is reported as an answer, but neither replaces
  // 115200.
  dataOf(session_, comPort(101, {0, 0, 0, 0}));
  EXPECT_EQ(session_.speedInForce(), 115200u);
  EXPECT_EQ(describedEvents(session_),
            (std::vector<std::string>{
                "server answered SET-BAUDRATE 19200", "server answered SET-BAUDRATE 115200",
                "ignored a com-port answer with 2 value bytes", "server answered SET-BAUDRATE 0"}));
}

// Each notification sits between two data bytes, so a byte leaking from one would show in `data`.
// Line state 0x12 is 0x10 (break) plus 0x02 (overrun).
TEST_F(AgreedSessionTest, NotificationsAreEventsNeverData) {
  const Octets data = dataOf(
      session_, joined({{0x01}, comPort(106, {0x12}), {0x02}, comPort(107, {0xB0}), {0x03}}));
  EXPECT_EQ(data, (Octets{1, 2, 3}));
  const std::vector<TelnetEvent> events = session_.takeEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, Kind::kLineState);
  EXPECT_TRUE(reportsLineFault(static_cast<std::uint8_t>(events[0].value)));
  EXPECT_EQ(describe(events[0]), "line state 0x12: break, overrun");
  EXPECT_EQ(events[1].kind, Kind::kModemState);
  // The last modem state is kept in the session as well, so it can still be read after its event
  // has been taken.
  EXPECT_EQ(session_.modemState(), 0xB0);
  // These three bits describe normal buffer states, so even all together they must not count as a
  // fault, unlike the break and overrun above.
  EXPECT_FALSE(reportsLineFault(comport::kLineHoldingRegisterEmpty |
                                comport::kLineShiftRegisterEmpty | comport::kLineDataReady));
  EXPECT_FALSE(session_.hasOutput()) << "notifications are not answered";
}

// SET-CONTROL comes twice under the same code 105, and only its value tells outbound (1) from
// inbound (14) flow control. Codes 108 and 109 carry no value bytes and must be accepted without
// any.
TEST_F(AgreedSessionTest, ComPortAnswersAreEventsWithTheirValues) {
  dataOf(session_, joined({comPort(102, {8}), comPort(103, {1}), comPort(104, {1}),
                           comPort(105, {1}), comPort(105, {14}), comPort(112, {3}),
                           comPort(100, {'s', '2', 'n'}), comPort(108), comPort(109)}));
  EXPECT_EQ(describedEvents(session_),
            (std::vector<std::string>{
                "server answered SET-DATASIZE 8", "server answered SET-PARITY no parity",
                "server answered SET-STOPSIZE 1",
                "server answered SET-CONTROL no flow control (outbound)",
                "server answered SET-CONTROL no flow control (inbound)",
                "server answered PURGE-DATA purge both buffers", "server signature \"s2n\"",
                "server asked to suspend output (ignored)", "server asked to resume output"}));
}

// The parser must find its way back to plain data after each kind of damage. The session is the
// same throughout, so state left over from one case would spoil the next.
TEST_F(AgreedSessionTest, AMalformedSubnegotiationCannotSwallowTheData) {
  // An unfinished subnegotiation that a command cuts short: the command still counts.
  Octets data = dataOf(
      session_, joined({{kIac, kSb, kComPortOption, 101, 0}, will(24), {'d', 'a', 't', 'a'}}));
  EXPECT_EQ(data, text("data"));
  // The WILL that broke into the subnegotiation is handled like any other offer of an unknown
  // option, so it gets its refusal.
  EXPECT_EQ(outputOf(session_), dont(24));
  // One that runs on past any length a com-port message has is dropped, then data flows.
  Octets longOne = {kIac, kSb, kComPortOption, 100};
  // With the code byte this is well past the 256 bytes a subnegotiation may have. The excess must
  // be skipped up to IAC SE and not handed over as data, so that "ok" is all that comes out.
  longOne.insert(longOne.end(), 1000, 'x');
  longOne.insert(longOne.end(), {kIac, kSe, 'o', 'k'});
  EXPECT_EQ(dataOf(session_, longOne), text("ok"));
  // The speed answer that was cut short had one value byte out of four, and it must not have been
  // taken for a speed.
  EXPECT_FALSE(session_.speedInForce());
  EXPECT_EQ(describedEvents(session_),
            (std::vector<std::string>{"ignored a subnegotiation cut short by a Telnet command",
                                      "received WILL option 24", "sent DONT option 24",
                                      "ignored a subnegotiation longer than 256 bytes"}));
  // An empty one, a client's code from the server, and an SE on its own change nothing.
  data =
      dataOf(session_,
             joined({{kIac, kSb, kComPortOption, kIac, kSe}, comPort(1, {0}), {kIac, kSe, 'e'}}));
  EXPECT_EQ(data, text("e"));
  EXPECT_EQ(describedEvents(session_),
            (std::vector<std::string>{"ignored an empty COM-PORT-OPTION subnegotiation",
                                      "ignored COM-PORT-OPTION code 1 from the server",
                                      "ignored SE outside a subnegotiation"}));
}

}  // namespace
}  // namespace paxlnk::testing
