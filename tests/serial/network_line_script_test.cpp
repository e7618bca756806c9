// The network port as a line device against a scripted server on loopback: what a real
// RFC 2217 server will not do on demand (an answer that never comes, a Telnet sequence split
// anywhere, option requests inside data, a refused BINARY, a reset or a close mid-stream, a
// socket that takes no more) and what the device promises about waits, queues and failures.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <numeric>
#include <optional>
#include <string>
#include <thread>

#include "base/stop_request.h"
#include "serial/line_settings.h"
#include "serial/network/connect_failure_text.h"
#include "serial/network/network_line.h"
#include "serial/network/telnet_codes.h"
#include "support/line_device_driver.h"
#include "support/on_time.h"
#include "support/scripted_tcp_server.h"

namespace paxlnk::testing {
namespace {

using namespace std::chrono_literals;
using namespace telnet;
using Clock = std::chrono::steady_clock;
using Kind = TelnetEvent::Kind;

// Line data as an RFC 2217 peer puts it on the wire: each 255 doubled.
Octets doubled(const Octets& data) {
  Octets wire;
  for (std::uint8_t byte : data) {
    wire.push_back(byte);
    if (byte == kIac) wire.push_back(kIac);
  }
  return wire;
}

// The values wrap after 255: counting(45, 0xF0) runs from 0xF0 to 0xFF and goes on from 0x00 to
// 0x1C.
Octets counting(std::size_t length, std::uint8_t first = 0) {
  Octets bytes(length);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// Every byte value, runs of 255, and what a Telnet layer is likeliest to mangle as data.
Octets awkwardBytes() {
  // The 255 that ends counting(256), the nine after it and the kIac that follows join into one run
  // of eleven. The next bytes look like the end of a subnegotiation and an option offer, and the
  // last four are the CR pairs that a Telnet text mode would rewrite.
  return joined({counting(256), Octets(9, 0xFF), {kIac, kSe, kIac, kWill, kEcho}, {13, 0, 13, 10}});
}

// The client's SET-BAUDRATE 115200 and the server's answer to it.
Octets baudCommand() {
  // The speed travels as four bytes, highest first: 0x0001C200 is 115200.
  return comPort(comport::kSetBaudRate, {0x00, 0x01, 0xC2, 0x00});
}
Octets baudAnswer(std::initializer_list<std::uint8_t> speed = {0x00, 0x01, 0xC2, 0x00}) {
  // A server answers with the client's command code plus a fixed offset, which is also why the
  // format answers below carry codes from 102 up.
  return comPort(comport::kSetBaudRate + comport::kServerCodeOffset, speed);
}
// The server's answers to the character format: 8 data bits, no parity, 1 stop bit.
Octets formatAnswers() {
  return joined({comPort(102, {comport::kDataSize8}), comPort(103, {comport::kParityNone}),
                 comPort(104, {comport::kStopSize1})});
}

// Bytes `from` up to `to` (or the end) of `bytes`.
Octets piece(const Octets& bytes, std::size_t from, std::size_t to) {
  // Only `to` is cut back to the size, so SIZE_MAX means "to the end". `from` must lie within the
  // bytes and not after `to`.
  return Octets(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                bytes.begin() + static_cast<std::ptrdiff_t>(std::min(to, bytes.size())));
}

bool contains(const Octets& haystack, const Octets& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

bool endsWith(const Octets& bytes, const Octets& tail) {
  // The length test has to come first: it keeps the backward comparison from running past the
  // front of a shorter `bytes`.
  return bytes.size() >= tail.size() && std::equal(tail.rbegin(), tail.rend(), bytes.rbegin());
}

std::unique_ptr<NetworkLine> openOn(const ScriptedTcpServer& server, NetworkProtocol protocol) {
  NetworkLineOpening opening = openNetworkLine(server.address(protocol));
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one. A failed open therefore gives null, and each caller must check for it before
  // using the line.
  EXPECT_NE(opening.line, nullptr) << opening.failure.reason;
  return std::move(opening.line);
}

std::chrono::milliseconds since(Clock::time_point start) {
  // The cast drops the fraction of a millisecond, so a measured wait is never rounded up past a
  // lower bound.
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// ---- What crosses as data, and how the line ends: a table of scripts ----

struct LineScript {
  // Also becomes the name of the test case, so it must be unique in its table and hold nothing but
  // letters, digits and underscores.
  const char* what;
  NetworkProtocol protocol;
  std::vector<ServerStep> script;
  Octets deviceWrites;     // line data handed to the device after the open
  Octets data;             // what the device must give as data
  std::optional<int> end;  // what read() gives at the end: 0 for a close, an errno; none: open
  // Compared with the line's name put in front, which is why the texts begin with a colon. It is
  // not looked at when `end` is empty; the test then expects failure() to be empty.
  const char* failure;     // how failure() ends
  friend void PrintTo(const LineScript& c, std::ostream* os) { *os << c.what; }
};

class NetworkLineScriptTest : public ::testing::TestWithParam<LineScript> {};

TEST_P(NetworkLineScriptTest, GivesTheDataAndTheEndTheServerScripted) {
  const LineScript& c = GetParam();
  // The server has to exist before the line is opened, as the address to connect to comes from it.
  ScriptedTcpServer server(c.script);
  std::unique_ptr<NetworkLine> line = openOn(server, c.protocol);
  ASSERT_NE(line, nullptr);
  if (!c.deviceWrites.empty()) {
    // Written before anything is read: in the rows with deviceWrites, the script expects these
    // bytes first and sends its own data afterwards.
    ASSERT_TRUE(writeToLine(*line, c.deviceWrites));
  }

  // When an end is expected the count is SIZE_MAX, so that reading goes on past the data until the
  // line reports its end. Otherwise it stops at the expected number of bytes, as an open line has
  // no end to wait for.
  const LineReading reading = readFromLine(*line, c.end ? SIZE_MAX : c.data.size(), 3s);
  EXPECT_TRUE(server.finished()) << "the script did not play out";
  EXPECT_EQ(server.problems(), "");
  EXPECT_EQ(reading.data, c.data);
  if (c.end) {
    ASSERT_TRUE(reading.end.has_value()) << "the line did not fail";
    EXPECT_EQ(reading.end->count, 0u);
    EXPECT_EQ(reading.end->error, *c.end);
    EXPECT_EQ(line->failure(), line->name() + c.failure);
  } else {
    EXPECT_FALSE(reading.end.has_value());
    EXPECT_EQ(line->failure(), "");
    // Nothing more comes as data: a command taken for data would show here.
    EXPECT_EQ(readFromLine(*line, 1, 50ms).data, Octets{});
  }
}

// In the first row the bytes from counting(40, 0xD0) stop at 0xF7 and need no doubling, while
// counting(45, 0xF0) passes through 255 and does. In the row with every byte value, the doubled
// run starts at wire offset 255, so the cut at 256 leaves half a pair at the end of the first
// piece; the second piece completes it and adds three whole pairs.
INSTANTIATE_TEST_SUITE_P(
    Scripts, NetworkLineScriptTest,
    ::testing::Values(
        // Answered (WONT, DONT) and taken out; the packet's bytes join around them.
        LineScript{"OptionRequestsInTheMiddleOfData",
                   NetworkProtocol::kRfc2217,
                   {sendBytes(ser2netGreeting()),
                    sendBytes(joined({counting(40, 0xD0), doOption(24), will(31),
                                      doubled(counting(45, 0xF0))})),
                    expectBytes(joined({wont(24), dont(31)}))},
                   {},
                   joined({counting(40, 0xD0), counting(45, 0xF0)}),
                   std::nullopt,
                   ""},
        // BINARY refused both ways: still no CR NUL or CR LF rewriting, either way.
        LineScript{"ServerRefusesBinary",
                   NetworkProtocol::kRfc2217,
                   {sendBytes(joined({wont(kBinary), dont(kBinary), doOption(kComPortOption)})),
                    expectBytes(doubled({13, 0, 13, 10, 0xFF, 13})),
                    sendBytes(doubled({13, 10, 13, 0, 0xFF, 13}))},
                   {13, 0, 13, 10, 0xFF, 13},
                   {13, 10, 13, 0, 0xFF, 13},
                   std::nullopt,
                   ""},
        // The server's copy split inside doubled 255s.
        LineScript{"EveryByteValueAndRunsOf255BothWays",
                   NetworkProtocol::kRfc2217,
                   {sendBytes(ser2netGreeting()), expectBytes(doubled(awkwardBytes())),
                    sendBytes(piece(doubled(awkwardBytes()), 0, 256)), pause(20ms),
                    sendBytes(piece(doubled(awkwardBytes()), 256, 263)), pause(20ms),
                    sendBytes(piece(doubled(awkwardBytes()), 263, SIZE_MAX))},
                   awkwardBytes(),
                   awkwardBytes(),
                   std::nullopt,
                   ""},
        LineScript{
            "NotificationsAreNeverData",
            NetworkProtocol::kRfc2217,
            {sendBytes(ser2netGreeting()), sendBytes(joined({{'a'},
                                                             comPort(107, {0x30}),
                                                             {'b'},
                                                             comPort(106, {comport::kLineBreak}),
                                                             {'c', kIac, kNop, 'd'}}))},
            {},
            text("abcd"),
            std::nullopt,
            ""},
        LineScript{"RawTcpPassesEveryByteAsItIs",
                   NetworkProtocol::kRawTcp,
                   {expectBytes(awkwardBytes()), sendBytes(joined({will(kEcho), awkwardBytes()}))},
                   awkwardBytes(),
                   joined({will(kEcho), awkwardBytes()}),
                   std::nullopt,
                   ""},
        // The data before the end is still given, then the end.
        LineScript{"ResetMidStream",
                   NetworkProtocol::kRfc2217,
                   {sendBytes(joined({ser2netGreeting(), text("half a pack")})), pause(50ms),
                    resetConnection()},
                   {},
                   text("half a pack"),
                   ECONNRESET,
                   ": Connection reset by peer"},
        LineScript{"CloseMidStream",
                   NetworkProtocol::kRfc2217,
                   {sendBytes(joined({ser2netGreeting(), text("half a pack")})), closeConnection()},
                   {},
                   text("half a pack"),
                   0,
                   ": closed by the far end"},
        LineScript{"RawTcpResetMidStream",
                   NetworkProtocol::kRawTcp,
                   {sendBytes(text("half")), pause(50ms), resetConnection()},
                   {},
                   text("half"),
                   ECONNRESET,
                   ": Connection reset by peer"},
        LineScript{"RawTcpCloseMidStream",
                   NetworkProtocol::kRawTcp,
                   {sendBytes(text("half")), closeConnection()},
                   {},
                   text("half"),
                   0,
                   ": closed by the far end"}),
    [](const auto& test) { return std::string(test.param.what); });

// Every point at which a segment can end inside a Telnet sequence: between IAC and IAC, inside
// a negotiation, inside a com-port answer (and its doubled 255), between IAC and SE.
TEST(NetworkLineSplitTest, ASequenceSplitAtAnyPointIsReadWhole) {
  // Mixes data, an option request and three com-port messages, so that moving the split point
  // along it visits each kind of sequence.
  const Octets message = joined({text("ab"),
                                 {kIac, kIac},
                                 baudAnswer({0x00, 0x00, 0x4B, 0x00}),
                                 {'c'},
                                 doOption(24),
                                 comPort(106, {comport::kLineBreak | comport::kLineOverrun}),
                                 {kIac, kIac, kIac, kIac},
                                 comPort(107, {0xFF}),
                                 {'d'}});
  // What is left once the sequences are taken out: the single IAC pair gives one 255 and the two
  // pairs in a row give two. The 255 inside the modem state message belongs to that message and
  // must not show up here.
  const Octets data = {'a', 'b', 0xFF, 'c', 0xFF, 0xFF, 'd'};
  // Runs from 1 to size - 1 so that neither piece is empty. Each round gets a new server and a new
  // line, so no parser state carries over from the split before it.
  for (std::size_t split = 1; split < message.size(); ++split) {
    SCOPED_TRACE("split after byte " + std::to_string(split));
    // The pause keeps the two pieces apart, so that the device has to hold its half-read sequence
    // between them. The expected WONT 24 shows that the option request was still understood and
    // answered once whole.
    ScriptedTcpServer server({sendBytes(ser2netGreeting()), sendBytes(piece(message, 0, split)),
                              pause(15ms), sendBytes(piece(message, split, SIZE_MAX)),
                              expectBytes(wont(24))});
    std::unique_ptr<NetworkLine> line = openOn(server, NetworkProtocol::kRfc2217);
    ASSERT_NE(line, nullptr);
    const LineReading reading = readFromLine(*line, data.size());
    EXPECT_EQ(reading.data, data);
    EXPECT_LE(reading.inputWakeUps, 2u) << "one wake-up per segment at most";
    EXPECT_TRUE(server.finished());
    EXPECT_EQ(server.problems(), "");
    // 0x4B00 is 19200, the speed in the server's answer. The test itself never calls configure(),
    // so speed() has to follow what the server reports.
    EXPECT_EQ(line->speed(), 19200);

    const std::vector<TelnetEvent> events = line->takeTelnetEvents();
    // Searched by kind and not by position, because the greeting and the other sequences can leave
    // events of their own in the list.
    const auto lineState = std::find_if(events.begin(), events.end(), [](const TelnetEvent& e) {
      return e.kind == Kind::kLineState;
    });
    ASSERT_NE(lineState, events.end());
    // 0x12 is the break bit 0x10 together with the overrun bit 0x02, and the value arrives as a
    // wider type than the check takes.
    EXPECT_TRUE(reportsLineFault(static_cast<std::uint8_t>(lineState->value)));
    EXPECT_EQ(describe(*lineState), "line state 0x12: break, overrun");
    // The value is 0xFF only if the doubled 255 inside the subnegotiation was reduced to one byte,
    // wherever the split fell.
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const TelnetEvent& e) {
      return e.kind == Kind::kModemState && e.value == 0xFF;
    }));
  }
}

// ---- configure(): what the server says, and the bounded wait for it ----

struct ConfigureCase {
  const char* what;
  std::vector<ServerStep> script;
  bool confirmed;                         // what configure() gives
  std::chrono::milliseconds leastWait;    // configure() waits at least this long
  std::chrono::milliseconds longestWait;  // and at most this
  // The speed the server reported if it did, otherwise the one asked for. The expected time per
  // byte is worked out from it as well.
  long speed;                             // speed() afterwards
  const char* notice;                     // a piece of the one notice; empty: none
  friend void PrintTo(const ConfigureCase& c, std::ostream* os) { *os << c.what; }
};

class NetworkLineConfigureTest : public ::testing::TestWithParam<ConfigureCase> {};

// The least waits hold however busy the machine is; a try that it made outlast the longest is
// tried again (a wait that does not end at the answer outlasts it every time).
TEST_P(NetworkLineConfigureTest, ConfirmsOnlyWhatTheServerSaidWithinTheBound) {
  const ConfigureCase& c = GetParam();
  untilOnTime([&c] {
    ScriptedTcpServer server(c.script);
    const auto openStart = Clock::now();
    std::unique_ptr<NetworkLine> line = openOn(server, NetworkProtocol::kRfc2217);
    EXPECT_NE(line, nullptr);
    if (line == nullptr) return std::string();
    const auto opened = since(openStart);

    const auto start = Clock::now();
    EXPECT_EQ(line->configure(115200, kParityNone, 8, 1), c.confirmed);
    const auto waited = since(start);
    EXPECT_GE(waited, c.leastWait);
    EXPECT_EQ(line->speed(), c.speed);
    const LineTiming timing = line->timing();
    EXPECT_EQ(timing.kind, LineKind::Network);
    EXPECT_EQ(timing.byteNanoseconds, 10'000'000'000 / c.speed);
    EXPECT_EQ(timing.holdBackNanoseconds, kNetworkHoldBackNanoseconds);

    const std::vector<std::string> notices = line->notices();
    if (std::string(c.notice).empty()) {
      EXPECT_TRUE(notices.empty()) << notices.front();
    } else if (notices.size() != 1) {
      ADD_FAILURE() << notices.size() << " notices";
    } else {
      EXPECT_NE(notices[0].find(c.notice), std::string::npos) << notices[0];
      EXPECT_EQ(notices[0].rfind(line->name() + ": ", 0), 0u) << notices[0];
    }
    EXPECT_TRUE(server.finished());
    EXPECT_EQ(server.problems(), "");
    const std::string late = lateness("the open", opened, kServerAnswerBound + 500ms);
    return late.empty() ? lateness("the settings' answers", waited, c.longestWait) : late;
  });
}

// The wait bounds separate an answer from silence: a server that confirms, contradicts or refuses
// must end the wait early, while one that stays silent costs the full bound, less 50 ms of
// tolerance. In the second row 0x2580 is 9600: the answer is complete, so configure() gives false
// without any notice. The silent server's 2500 ms pause has to outlast the wait of the open and
// that of configure() together.
INSTANTIATE_TEST_SUITE_P(
    Answers, NetworkLineConfigureTest,
    ::testing::Values(
        // ser2net on a pseudo-terminal: every answer but those to DTR and RTS.
        ConfigureCase{"EverythingButSetControlAnswered",
                      {sendBytes(ser2netGreeting()), expectBytes(baudCommand()),
                       expectBytes(comPort(comport::kSetControl, {comport::kRtsOn})),
                       sendBytes(joined({baudAnswer(), formatAnswers()}))},
                      true,
                      0ms,
                      500ms,
                      115200,
                      ""},
        ConfigureCase{"AnotherSpeedInForce",
                      {sendBytes(ser2netGreeting()), expectBytes(baudCommand()),
                       sendBytes(joined({baudAnswer({0x00, 0x00, 0x25, 0x80}), formatAnswers()}))},
                      false,
                      0ms,
                      500ms,
                      9600,
                      ""},
        ConfigureCase{"SpeedAnswerThatNeverComes",
                      {sendBytes(ser2netGreeting()), expectBytes(baudCommand()),
                       sendBytes(formatAnswers()), pause(1500ms)},
                      false,
                      kServerAnswerBound - 50ms,
                      kServerAnswerBound + 500ms,
                      115200,
                      "never confirmed the line's speed"},
        // Not a Telnet server at all: the open and configure each wait their bound once.
        ConfigureCase{"ServerThatNeverNegotiates",
                      {pause(2500ms)},
                      false,
                      kServerAnswerBound - 50ms,
                      kServerAnswerBound + 500ms,
                      115200,
                      "never answered the Telnet negotiation"},
        ConfigureCase{"ComPortOptionRefused",
                      {sendBytes(joined({dont(kComPortOption), doOption(kBinary)}))},
                      false,
                      0ms,
                      300ms,
                      115200,
                      "refused COM-PORT-OPTION"}),
    [](const auto& test) { return std::string(test.param.what); });

TEST(NetworkLineConfigureTest, ARefusedComPortOptionSendsNoComPortCommand) {
  // The pause keeps the server on the connection while configure() runs, so that a command sent in
  // spite of the refusal has somewhere to arrive.
  ScriptedTcpServer server({sendBytes(dont(kComPortOption)), pause(200ms)});
  std::unique_ptr<NetworkLine> line = openOn(server, NetworkProtocol::kRfc2217);
  ASSERT_NE(line, nullptr);
  line->configure(19200, kParityNone, 8, 1);
  ASSERT_TRUE(server.finished());
  // Com-port commands travel inside subnegotiations, which start with IAC SB, so looking for this
  // pair covers them all without naming a code.
  EXPECT_FALSE(contains(server.received(), {kIac, kSb})) << "a subnegotiation went out";
}

// A stop that comes before the server had its second to answer says nothing of the server: a
// station stopped just after a port reopened gives no notice of a silent server for it. Once the
// second has passed, its silence is told, stop or no stop.
// A machine so busy that the second had passed before the stop makes the first half moot: tried
// again.
TEST(NetworkLineConfigureTest, ASilenceCutShortByAStopIsNoNotice) {
  untilOnTime([] {
    ScriptedTcpServer server({pause(2500ms)});
    std::unique_ptr<NetworkLine> line = openOn(server, NetworkProtocol::kRfc2217);
    EXPECT_NE(line, nullptr);
    if (line == nullptr) return std::string();
    const auto start = Clock::now();
    requestStop(SIGTERM);
    line->configure(19200, kParityNone, 8, 1);  // ends at once: the stop is in
    const std::vector<std::string> cut = line->notices();
    const auto cutAfter = since(start);
    std::this_thread::sleep_for(kServerAnswerBound + 100ms);
    const std::vector<std::string> waited = line->notices();
    clearStopRequest();
    EXPECT_EQ(waited.size(), 1u);
    if (waited.size() == 1) {
      EXPECT_NE(waited[0].find("never answered the Telnet negotiation"), std::string::npos);
    }
    const std::string late = lateness("the stop", cutAfter, kServerAnswerBound - 100ms);
    if (late.empty()) {
      EXPECT_TRUE(cut.empty()) << (cut.empty() ? "" : cut[0]);
    }
    return late;
  });
}

TEST(NetworkLineConfigureTest, ARawTcpPortSetsNothingAndSaysSo) {
  ScriptedTcpServer server({pause(200ms)});
  std::unique_ptr<NetworkLine> line = openOn(server, NetworkProtocol::kRawTcp);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->speed(), 0);
  // Opening alone gives no notice; it appears after configure(), once there are settings that
  // could not be carried out.
  EXPECT_TRUE(line->notices().empty());

  // True although nothing was set or confirmed: on a raw port, 8N1 is accepted as an assumption.
  // The 7E1 call further down gives false.
  EXPECT_TRUE(line->configure(19200, kParityNone, 8, 1));
  EXPECT_EQ(line->speed(), 19200) << "the speed the transfer assumes";
  // Ten bits at 19200 bit/s take 520833 ns, so the assumed speed feeds the timing just as a
  // confirmed one does.
  EXPECT_EQ(line->timing().byteNanoseconds, 520'833);
  ASSERT_EQ(line->notices().size(), 1u);
  EXPECT_EQ(line->notices()[0],
            line->name() +
                ": a raw TCP port carries no line settings: PAXLNK could not set the speed, and "
                "the serial line ran at the device server's own (19200 bit/s was asked)");
  EXPECT_FALSE(line->configure(19200, kParityEven, 7, 1)) << "nothing can make 7E1";
  ASSERT_TRUE(server.finished());
  // A raw port has no commands set apart from data, so any byte sent for the settings would come
  // out on the serial line as data.
  EXPECT_EQ(server.received(), Octets{}) << "nothing of the settings goes on the line";
}

// ---- Output: a socket that takes only part, and discarding ----

// The server reads nothing for a while after its greeting: nothing can be all sent, and no room
// can come, before that time is out, however late the test looks.
TEST(NetworkLineOutputTest, AWriteTheSocketCannotTakeWholeIsHeldAndSentInOrder) {
  constexpr auto kStall = 1500ms;
  ScriptedTcpServer server({sendBytes(ser2netGreeting()), stall(kStall)});
  const auto serverReadsAgain = Clock::now() + kStall;  // no sooner than this
  std::unique_ptr<NetworkLine> line = openOn(server, NetworkProtocol::kRfc2217);
  ASSERT_NE(line, nullptr);
  // More than the socket's buffers hold while the server reads nothing, every 256th byte 255.
  Octets big(8 * 1024 * 1024);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i);

  const TransferResult taken = line->write(big);
  EXPECT_EQ(taken.count, big.size()) << "taken whole";
  EXPECT_GT(line->outputQueued(), 0u);
  const TransferResult refused = line->write(text("more"));
  EXPECT_EQ(refused.count, 0u) << "no room while the device holds bytes of its own";
  EXPECT_EQ(refused.error, EAGAIN);
  if (line->waitUntilSent(lineClockIn(100ms))) {
    EXPECT_GE(Clock::now(), serverReadsAgain) << "all sent before the server read them";
  }

  // Room comes when the server reads again; the wait ends then.
  const LineEvents events = line->wait(-1, true, lineClockIn(30s));
  EXPECT_TRUE(events.room);
  EXPECT_GE(Clock::now(), serverReadsAgain) << "room before the server read";
  ASSERT_TRUE(writeToLine(*line, text("end"), 10s));
  EXPECT_TRUE(line->waitUntilSent(lineClockIn(10s)));
  EXPECT_EQ(line->outputQueued(), 0u);
  line.reset();
  ASSERT_TRUE(server.finished());
  // Give the server a moment to read the last bytes before looking.
  const auto expected = joined({doubled(big), text("end")});
  for (int i = 0; i < 100 && !endsWith(server.received(), expected); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(endsWith(server.received(), expected)) << "every byte, in order, 255s doubled";
}

// The discard must find something unsent to drop: the server reads nothing for a while after
// its greeting. A try in which a busy machine let the server read it all before the discard
// is tried again.
TEST(NetworkLineOutputTest, DiscardedOutputLeavesTheStreamWholeAndAsksTheServerToPurge) {
  untilOnTime([&] {
    ScriptedTcpServer server({sendBytes(ser2netGreeting()), stall(500ms)});
    std::unique_ptr<NetworkLine> line = openOn(server, NetworkProtocol::kRfc2217);
    EXPECT_NE(line, nullptr);
    if (line == nullptr) return std::string();
    // 255s, doubled on the wire, behind one other byte: the socket takes whole pages from a
    // write, so its cut falls between the two halves of a pair.
    Octets big(8 * 1024 * 1024, 0xFF);
    big[0] = 0x00;
    EXPECT_EQ(line->write(big).count, big.size());
    const bool unsent = line->outputQueued() > 0;
    line->discardOutput();
    const std::string late = unsent ? "" : "everything had been sent before the discard";
    EXPECT_TRUE(writeToLine(*line, text("after"), 30s));
    EXPECT_TRUE(line->waitUntilSent(lineClockIn(30s)));
    std::vector<TelnetEvent> events = line->takeTelnetEvents();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const TelnetEvent& e) {
      return e.kind == Kind::kComPortSent && e.code == comport::kPurgeData &&
             e.value == comport::kPurgeTransmit;
    }));
    line.reset();
    EXPECT_TRUE(server.finished(30s));
    const Octets tail =
        joined({comPort(comport::kPurgeData, {comport::kPurgeTransmit}), text("after")});
    for (int i = 0; i < 1000 && !endsWith(server.received(), tail); ++i) {
      std::this_thread::sleep_for(10ms);
    }
    const Octets wire = server.received();
    EXPECT_TRUE(endsWith(wire, tail));
    if (::testing::Test::HasFailure()) return std::string();

    // Read as the server reads it: data, then the purge, then "after", and no sequence cut
    // short on the way (a lone IAC would have swallowed the next byte as a command).
    Rfc2217Session reader;
    Octets data;
    reader.receive(wire, data);
    const Octets before(data.begin(), data.end() - 5);
    EXPECT_TRUE(endsWith(data, text("after")));
    EXPECT_LE(before.size(), big.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), big.begin()))
        << "a prefix of what was written";
    for (const TelnetEvent& event : reader.takeEvents()) {
      if (event.kind == Kind::kIgnored) {
        EXPECT_EQ(event.code, comport::kPurgeData) << describe(event);
      }
    }
    if (late.empty()) {
      EXPECT_LT(before.size(), big.size()) << "the unsent part was discarded";
    }
    return late;
  });
}

TEST(NetworkLineInputTest, DiscardedInputIsGoneHereAndTheServerIsAskedToPurge) {
  ScriptedTcpServer server({sendBytes(joined({ser2netGreeting(), text("stale")})),
                            expectBytes(comPort(comport::kPurgeData, {comport::kPurgeReceive})),
                            pause(30ms), sendBytes(text("fresh"))});
  std::unique_ptr<NetworkLine> line = openOn(server, NetworkProtocol::kRfc2217);
  ASSERT_NE(line, nullptr);
  ASSERT_TRUE(line->wait(-1, false, lineClockIn(30s)).input);
  line->discardInput();
  // Nothing, or on a busy machine the start of what the server sent after the purge: never
  // the stale bytes.
  std::uint8_t room[16];
  const TransferResult first = line->read(room);
  const Octets taken(room, room + first.count);
  if (taken.empty()) {
    EXPECT_EQ(first.error, EAGAIN);
  }
  const Octets rest = readFromLine(*line, 5 - taken.size()).data;
  EXPECT_EQ(joined({taken, rest}), text("fresh"));
  EXPECT_TRUE(server.finished());
  EXPECT_EQ(server.problems(), "");
}

// ---- wait() ----

TEST(NetworkLineWaitTest, CommandsAloneDoNotEndTheWait) {
  ScriptedTcpServer server({sendBytes(ser2netGreeting()), pause(150ms),
                            sendBytes(comPort(107, {0x30})), pause(150ms), sendBytes(text("x"))});
  std::unique_ptr<NetworkLine> line = openOn(server, NetworkProtocol::kRfc2217);
  ASSERT_NE(line, nullptr);
  line->takeTelnetEvents();
  const LineEvents events = line->wait(-1, false, lineClockIn(30s));
  EXPECT_TRUE(events.input);
  // The byte is there the moment the wait ends: it ended at the byte, not at the modem state
  // that came 150 ms before it.
  std::uint8_t room[4];
  const TransferResult got = line->read(room);
  EXPECT_EQ(Octets(room, room + got.count), text("x")) << "the wait ended at the modem state";
  const std::vector<TelnetEvent> taken = line->takeTelnetEvents();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(describe(taken[0]), "modem state 0x30: DSR, CTS");
}

TEST(NetworkLineWaitTest, EndsAtTheDeadlineTheKeyboardOrRoom) {
  ScriptedTcpServer server({sendBytes(ser2netGreeting()), pause(1s)});
  std::unique_ptr<NetworkLine> line = openOn(server, NetworkProtocol::kRfc2217);
  ASSERT_NE(line, nullptr);

  auto start = Clock::now();
  LineEvents events = line->wait(-1, false, lineClockIn(100ms));
  EXPECT_TRUE(events.timedOut);
  EXPECT_FALSE(events.input);
  EXPECT_GE(since(start), 100ms);

  int keyboard[2];
  ASSERT_EQ(::pipe2(keyboard, O_CLOEXEC), 0);
  const UniqueFd keyboardRead(keyboard[0]), keyboardWrite(keyboard[1]);
  ASSERT_EQ(::write(keyboardWrite.get(), "k", 1), 1);
  start = Clock::now();
  events = line->wait(keyboardRead.get(), false, lineClockIn(60s));
  EXPECT_TRUE(events.extraFd);
  EXPECT_LT(since(start), 20s) << "of a minute's wait";

  events = line->wait(-1, true, lineClockIn(2s));
  EXPECT_TRUE(events.room) << "a device that holds nothing has room";
}

TEST(NetworkLineWaitTest, AFailedLineIsToldOnceThenWaitsDoNotSpin) {
  ScriptedTcpServer server({sendBytes(ser2netGreeting()), closeConnection()});
  std::unique_ptr<NetworkLine> line = openOn(server, NetworkProtocol::kRfc2217);
  ASSERT_NE(line, nullptr);
  // The end of the stream is reported as input, which leads the caller to read() and there to the
  // result that names the end.
  EXPECT_TRUE(line->wait(-1, false, lineClockIn(2s)).input);
  std::uint8_t room[16];
  EXPECT_EQ(line->read(room).error, 0) << "{0, 0}: the end of the stream";
  // Once the end has been read, a write takes nothing and gives EPIPE. EAGAIN would be wrong here,
  // as it would have the caller wait for room that cannot come.
  const TransferResult written = line->write(text("ACK"));
  EXPECT_EQ(written.count, 0u);
  EXPECT_EQ(written.error, EPIPE);

  const auto start = Clock::now();
  // A socket closed by the peer stays readable, so polling it again would return at once every
  // time. After the failure has been told, the wait must leave the socket out and sleep until its
  // deadline.
  const LineEvents events = line->wait(-1, false, lineClockIn(200ms));
  EXPECT_TRUE(events.timedOut);
  EXPECT_FALSE(events.input);
  EXPECT_GE(since(start), 180ms) << "a wait on a dead line must sleep, not spin";
  // A closed connection is told through read() and failure(), and leaves no notice.
  EXPECT_EQ(line->notices(), std::vector<std::string>{});
}

// ---- Events ----

TEST(NetworkLineEventTest, EventsNobodyTakesAreBounded) {
  Octets nops;
  // 3000 commands of two bytes each, meant to produce more events than the device keeps.
  for (int i = 0; i < 3000; ++i) nops.insert(nops.end(), {kIac, kNop});
  ScriptedTcpServer server({sendBytes(joined({ser2netGreeting(), nops, text("z")}))});
  std::unique_ptr<NetworkLine> line = openOn(server, NetworkProtocol::kRfc2217);
  ASSERT_NE(line, nullptr);
  // "z" follows the NOPs in the stream, so once it has been read they have all been processed.
  EXPECT_EQ(readFromLine(*line, 1).data, text("z"));
  const std::vector<TelnetEvent> events = line->takeTelnetEvents();
  // The one extra entry stands at the front and tells of the older events that were dropped. The
  // newest are kept, so the last entry is still a NOP.
  ASSERT_EQ(events.size(), NetworkLine::kMostEventsKept + 1);
  EXPECT_EQ(events.front().kind, Kind::kIgnored);
  EXPECT_NE(events.front().text.find("older events, not taken in time"), std::string::npos);
  EXPECT_EQ(describe(events.back()), "received NOP");
  // Taking the events also removes them, so a second call finds none.
  EXPECT_EQ(line->takeTelnetEvents().size(), 0u);
}

// ---- Opening ----

// A loopback port that is bound and not listening: a connection there is refused.
std::uint16_t refusingPort(UniqueFd& holder) {
  // The caller owns the socket and must keep it as long as the port is used; once it is closed,
  // another process could take the port and the connection might succeed.
  holder = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Goes in as the size of the buffer and is overwritten by getsockname(). The address has port 0
  // when bound, so the system picks a free port and that call is the way to learn which.
  socklen_t length = sizeof address;
  ::bind(holder.get(), reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(holder.get(), reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

TEST(NetworkLineOpenTest, AFailureSaysWhyWithTheStepAndTheError) {
  // Declared outside the loop so that the port stays bound, and refusing, until the test ends.
  UniqueFd holder;
  const std::string refused = "rfc2217://127.0.0.1:" + std::to_string(refusingPort(holder));
  struct Case {
    std::string word;
    const char* step;
    int error;
    std::string reason;
  };
  // The error is 0 for the bad word because no system call was made; the step "address" says that
  // reading the word failed. The refused connection carries the errno of connect().
  const Case cases[] = {
      {"rfc2217://cradles", "address", 0,
       "rfc2217://cradles: no port after the host; write it as rfc2217://HOST:PORT, e.g. "
       "rfc2217://192.168.1.20:3001"},
      {refused, "connect", ECONNREFUSED,
       refused +
           ": the connection was refused (connect: Connection refused); is ser2net or the device "
           "server running there, on that port?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const NetworkLineOpening opening = openNetworkLine(c.word);
    EXPECT_EQ(opening.line, nullptr);
    EXPECT_EQ(opening.failure.step, c.step);
    EXPECT_EQ(opening.failure.error, c.error);
    EXPECT_EQ(opening.failure.reason, c.reason);
  }

  // An address the resolver itself refuses, without a query leaving the machine (the port
  // word's reading would have refused it first).
  const NetworkLineOpening opening =
      openNetworkLine(NetworkAddress{NetworkProtocol::kRawTcp, "300.1.2.3", HostForm::kIPv4, 3001});
  EXPECT_EQ(opening.line, nullptr);
  EXPECT_EQ(opening.failure.step, "getaddrinfo");
  // This is a getaddrinfo code and not an errno, so failure.error can be understood only together
  // with failure.step.
  EXPECT_EQ(opening.failure.error, EAI_NONAME);
  // The resolver's text is fetched at run time because its wording differs between C libraries.
  EXPECT_EQ(opening.failure.reason,
            "tcp://300.1.2.3:3001: the name 300.1.2.3 does not resolve (getaddrinfo: " +
                std::string(::gai_strerror(EAI_NONAME)) +
                "); check the name, or write the address in numbers");
}

// ser2net's way when it cannot open the serial device: a line of text, then the end.
TEST(NetworkLineOpenTest, AServerThatEndsTheConnectionAtOnceIsQuoted) {
  ScriptedTcpServer server(
      {sendBytes(text("Device open failure: Value or file not found\r\n")), closeConnection()});
  const NetworkLineOpening opening = openNetworkLine(server.address(NetworkProtocol::kRfc2217));
  ASSERT_EQ(opening.line, nullptr);
  const std::string word = server.address(NetworkProtocol::kRfc2217).word();
  // The quotation ends at "not found": the CR LF that the server sent after it is left out of the
  // message.
  EXPECT_EQ(opening.failure.reason,
            word +
                ": the server ended the connection at once (recv: closed by the far end), "
                "saying \"Device open failure: Value or file not found\"; is the serial "
                "device there present, and not held by another client?");
  EXPECT_EQ(opening.failure.step, "recv");
  // With the step "recv", an error of 0 means an orderly close by the server, as opposed to a
  // failed read.
  EXPECT_EQ(opening.failure.error, 0);
}

}  // namespace
}  // namespace paxlnk::testing
