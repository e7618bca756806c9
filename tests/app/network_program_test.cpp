// The real program through a network port whose server is scripted to play the terminal: what
// ser2net will not do on demand (an answer that never comes, another speed in force, an IAC
// split across segments, option requests and notifications in the middle of a packet, a
// reset mid-transfer), each through a whole RECEIVE. The connection, the session and the
// device alone are tested in tests/serial (network_line_script_test.cpp).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "program_harness.h"
#include "protocol/packets.h"
#include "serial/network/telnet_codes.h"
#include "support/scripted_tcp_server.h"

namespace paxlnk::testing {
namespace {

using namespace std::chrono_literals;
using namespace telnet;

Octets octets(const Bytes& bytes) {
  return Octets(bytes.begin(), bytes.end());
}

// Line data as a Telnet server sends it: each 255 doubled.
Octets asTelnetData(const Bytes& bytes) {
  Octets data;
  for (char c : bytes) {
    data.push_back(static_cast<std::uint8_t>(c));
    if (static_cast<std::uint8_t>(c) == kIac) data.push_back(kIac);
  }
  return data;
}

// asTelnetData(bytes) from its byte `from` on.
Octets telnetDataFrom(const Bytes& bytes, std::size_t from) {
  const Octets data = asTelnetData(bytes);
  return Octets(data.begin() + static_cast<std::ptrdiff_t>(from), data.end());
}

// The speed as SET-BAUDRATE's value carries it: four bytes, network order.
Octets speedValue(std::uint32_t speed) {
  return {static_cast<std::uint8_t>(speed >> 24), static_cast<std::uint8_t>(speed >> 16),
          static_cast<std::uint8_t>(speed >> 8), static_cast<std::uint8_t>(speed)};
}

Octets comPortCommand(std::uint8_t code, const Octets& value) {
  Octets message = {kIac, kSb, kComPortOption, code};
  for (std::uint8_t byte : value) {
    message.push_back(byte);
    if (byte == kIac) message.push_back(kIac);
  }
  message.insert(message.end(), {kIac, kSe});
  return message;
}

// The server's answers to the line's settings once the client has asked for them: the
// speed `inForce`, and the character format as asked.
std::vector<ServerStep> answersWithSpeed(std::uint32_t inForce) {
  const std::uint8_t answer = comport::kServerCodeOffset;
  return {expectBytes(comPortCommand(comport::kSetBaudRate, speedValue(19200))),
          expectBytes(comPortCommand(comport::kSetStopSize, {comport::kStopSize1})),
          sendBytes(joined({comPortCommand(answer + comport::kSetBaudRate, speedValue(inForce)),
                            comPort(answer + comport::kSetDataSize, {comport::kDataSize8}),
                            comPort(answer + comport::kSetParity, {comport::kParityNone}),
                            comPort(answer + comport::kSetStopSize, {comport::kStopSize1})}))};
}

// The file the cases receive: one record with 255 in it (and the sizing packet carries 255 as
// its packet number's complement).
const Bytes kRecord =
    "ab\xFF"
    "c";
const Bytes kSizing = sizingPacket(4, 1, "N.TXT");
const Bytes kData = dataPacket(1, kRecord);

Octets ack() {
  return {ACK};
}

// What the computer does before it asks for the sizing packet: it empties both ways of the
// line (PURGE-DATA transmit, then receive) and sends NAK.
std::vector<ServerStep> handshake() {
  return {expectBytes(comPort(comport::kPurgeData, {comport::kPurgeTransmit})),
          expectBytes(comPort(comport::kPurgeData, {comport::kPurgeReceive})),
          expectBytes({NAK}, 4s)};
}

std::vector<ServerStep> ending() {
  return {sendBytes(octets(kTermination)), expectBytes(ack())};
}

struct ScriptedRun {
  const char* name;
  std::vector<ServerStep> script;
  int exitStatus;
  bool fileStored;         // N.TXT holds the record, whole
  std::string errors;      // stderr, "{}" standing for the port word
  const char* screenText;  // on the final screen
  const char* traceText;   // in the line trace, or ""
  bool endsAtOnce;         // the program ends within a second of the script's last step
};
void PrintTo(const ScriptedRun& c, std::ostream* out) {
  *out << c.name;
}

class NetworkProgramTest : public ::testing::TestWithParam<ScriptedRun> {
 protected:
  TempDirectory scratch_;
  std::string directory = scratch_.path();
};

TEST_P(NetworkProgramTest, ReceivesThroughTheScriptedServer) {
  const ScriptedRun& c = GetParam();
  ScriptedTcpServer server(c.script);
  const std::string word = server.address(NetworkProtocol::kRfc2217).word();
  const std::string trace = directory + "/paxlnk.trace";
  ::setenv("PAXLNK_TRACE", trace.c_str(), 1);
  Program program({"RECEIVE", "1", "19200"}, directory, word);
  ::unsetenv("PAXLNK_TRACE");

  EXPECT_TRUE(server.finished(20s)) << "the script did not play out";
  const auto scriptEnded = std::chrono::steady_clock::now();
  const ProgramResult result = program.wait(20000);
  if (c.endsAtOnce) {
    EXPECT_LT(std::chrono::steady_clock::now() - scriptEnded, 1s);
  }
  EXPECT_EQ(server.problems(), "");
  EXPECT_EQ(result.exitStatus, c.exitStatus) << result.errors;
  if (c.fileStored) {
    EXPECT_EQ(readFile(directory + "/N.TXT"), kRecord + "\r\n");
  } else {
    EXPECT_FALSE(std::filesystem::exists(directory + "/N.TXT"));
  }
  std::string errors = c.errors;
  for (std::size_t at; (at = errors.find("{}")) != std::string::npos;) errors.replace(at, 2, word);
  EXPECT_EQ(result.errors, errors);
  EXPECT_NE(result.screen.find(c.screenText), std::string::npos) << result.screen;
  if (*c.traceText != '\0') {
    const std::string traced = readFile(trace);
    EXPECT_NE(traced.find(c.traceText), std::string::npos) << traced;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, NetworkProgramTest,
    ::testing::Values(
        // The server takes the settings but never answers them: nothing waits past the bound,
        // the speed asked is the one shown, and the user hears once, at exit, that it was
        // never confirmed. The last ACK reaches the server before the connection closes.
        ScriptedRun{
            "SpeedAnswerThatNeverComes",
            steps(sendBytes(ser2netGreeting()), handshake(), sendBytes(asTelnetData(kSizing)),
                  expectBytes(ack()), sendBytes(asTelnetData(kData)), expectBytes(ack()), ending()),
            0, true,
            "paxlnk: {}: the server never confirmed the line's speed (no answer to "
            "SET-BAUDRATE); 19200 bit/s was asked and assumed\n",
            "Port Speed: 19200 ", "", false},
        // The server's line runs at another speed: that is the speed in force, on the
        // screen and in the line at exit, as for a local port.
        ScriptedRun{"AnotherSpeedInForce",
                    steps(sendBytes(ser2netGreeting()), answersWithSpeed(9600), handshake(),
                          sendBytes(asTelnetData(kSizing)), expectBytes(ack()),
                          sendBytes(asTelnetData(kData)), expectBytes(ack()), ending()),
                    0, true,
                    "paxlnk: 19200 bit/s is not a speed the port runs at; it ran at 9600\n",
                    "Port Speed: 9600 ", "-- line \"server answered SET-BAUDRATE 9600\"", false},
        // Each doubled 255 cut between its two bytes: the packets arrive whole, first time.
        ScriptedRun{
            "DoubledIacSplitAcrossSegments",
            steps(sendBytes(ser2netGreeting()), answersWithSpeed(19200), handshake(),
                  sendInSegments({{SOH, 0x00, kIac}, telnetDataFrom(kSizing, 3)}, 30ms),
                  expectBytes(ack()),
                  sendInSegments({{SOH, 0x01, 0xFE, 'a', 'b', kIac}, telnetDataFrom(kData, 6)},
                                 30ms),
                  expectBytes(ack()), ending()),
            0, true, "", "Retries   0", "", false},
        // Option requests, a line-state notification and a modem-state one in the middle of
        // the packets: answered, taken out (the trace shows them as the line's events), and
        // the packets join around them.
        ScriptedRun{
            "OptionRequestsInTheMiddleOfAPacket",
            steps(sendBytes(ser2netGreeting()), answersWithSpeed(19200), handshake(),
                  sendBytes(joined({octets(kSizing.substr(0, 2)), doOption(24), will(31),
                                    asTelnetData(kSizing.substr(2))})),
                  expectBytes(joined({wont(24), dont(31)})), expectBytes(ack()),
                  sendBytes(joined({octets(kData.substr(0, 4)),
                                    comPort(comport::kServerCodeOffset + comport::kNotifyLineState,
                                            {comport::kLineBreak}),
                                    comPort(comport::kServerCodeOffset + comport::kNotifyModemState,
                                            {0x30}),
                                    asTelnetData(kData.substr(4))})),
                  expectBytes(ack()), ending()),
            0, true, "", "Retries   0", "-- line \"line state 0x10: break\"", false},
        // The server resets the connection in the middle of a packet: the line is lost, the
        // stage ends at once, and stderr names the address and the reason beside the
        // failure line.
        ScriptedRun{
            "ResetInTheMiddleOfAPacket",
            steps(sendBytes(ser2netGreeting()), answersWithSpeed(19200), handshake(),
                  sendBytes(asTelnetData(kSizing)), expectBytes(ack()),
                  sendBytes(asTelnetData(kData.substr(0, 4))), pause(100ms), resetConnection()),
            2, false,
            "paxlnk: the line stopped working: {}: Connection reset by peer\n"
            "paxlnk: receive failed in the data stage: the line was lost; no record "
            "received\n",
            "Receive operation failed", "", true},
        // ser2net without its serial device: the negotiation and the settings' answers, then
        // its words and the end, after the open and before anything of the line came. The
        // port did not open, as when the end comes during the open.
        ScriptedRun{"ServerEndsTheConnectionAfterTheOpen",
                    steps(sendBytes(ser2netGreeting()), answersWithSpeed(19200), pause(300ms),
                          sendBytes(asTelnetData("\r\nDevice open failure: Value or file not "
                                                 "found\r\n")),
                          closeConnection()),
                    1, false,
                    "paxlnk: COM1 did not open: {}: the server ended the connection at once "
                    "(recv: closed by the far end), saying \"Device open failure: Value or file "
                    "not found\"; is the serial device there present, and not held by another "
                    "client? [SWGETBAUD]\n",
                    "", "", true}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace paxlnk::testing
