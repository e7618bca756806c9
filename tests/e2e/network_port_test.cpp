// build/paxlnk reaching build/paxterm through Debian's ser2net: a port mapped to
// rfc2217://127.0.0.1:PORT (or tcp://) whose server serves the pseudo-terminal that paxterm
// made. Whole transfers both ways, the speed set over RFC 2217 as the pseudo-terminal's own
// settings show it afterwards, a server killed mid-transfer, a connection refused and a
// malformed address. Everything on loopback.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "base/unique_fd.h"
#include "e2e/network_fixture.h"

namespace paxlnk::e2e {
namespace {

constexpr auto kTransferLimit = 90s;

// One whole transfer through the server.
struct NetworkTransfer {
  const char* name;
  Accepter accepter;
  bool receive;  // the computer runs RECEIVE (paxterm sends)
  long speed;    // PAXLNK's speed word
  std::vector<std::string> faults;
  bool recordsOfFF;    // every record all 0xFF bytes: IAC doubled on every byte both ways
  long ptySpeed;       // what the pseudo-terminal's settings held when PAXLNK first spoke
  long screenSpeed;    // what the screen shows: the server's answer, or the speed assumed
  const char* notice;  // a line PAXLNK's stderr must hold, or ""
};
void PrintTo(const NetworkTransfer& c, std::ostream* out) {
  *out << c.name;
}

class NetworkTransferTest : public NetworkPortTest,
                            public ::testing::WithParamInterface<NetworkTransfer> {};

TEST_P(NetworkTransferTest, EveryRecordArrivesExactly) {
  const NetworkTransfer& c = GetParam();
  // A damaged packet costs a second on a network port (the quiet rule waits out a stalled
  // segment before the NAK), so the damaged rows move fewer records.
  const int kRecords = c.faults.empty() ? 300 : 100;
  constexpr int kLength = 40;
  const std::vector<std::string> records =
      c.recordsOfFF ? std::vector<std::string>(kRecords, std::string(kLength, '\xFF'))
                    : recordsOfEveryByte(kRecords, kLength, c.receive ? '\n' : -1);
  std::unique_ptr<ChildProcess> terminal, computer;
  std::string stored;
  std::vector<std::string> terminalArgs;
  if (c.receive) {
    std::string lines;
    for (const std::string& record : records) lines += record + "\n";
    writeFile(terminalPath("NET.DAT"), lines);
    terminalArgs = {"send", "NET.DAT", "--record-length", std::to_string(kLength)};
  } else {
    writeFile(computerPath("NET.DAT"), asStoredFile(records));
    terminalArgs = {"receive"};
  }
  terminalArgs.insert(terminalArgs.end(), c.faults.begin(), c.faults.end());
  terminal = startTerminalBehindServer(terminalArgs, c.accepter);
  const std::string speed = std::to_string(c.speed);
  if (c.receive) {
    computer = startComputerThroughServer({"RECEIVE", "1", speed});
    stored = computerPath("NET.DAT");
  } else {
    computer = startComputerThroughServer(
        {"TRANSMIT", "1", speed, "NET.DAT", std::to_string(kLength), std::to_string(kRecords)});
    stored = terminalPath("NET.DAT");
  }
  EXPECT_EQ(exitStatus(*computer, kTransferLimit, "paxlnk"), 0);
  EXPECT_EQ(exitStatus(*terminal, kHangBound, "paxterm"), 0);

  EXPECT_TRUE(contentOf(stored) == asStoredFile(records)) << "the stored file differs";
  EXPECT_EQ(summaryNumber(terminalSummary(), "records"), kRecords);
  if (!c.faults.empty()) {
    EXPECT_GT(summaryNumber(terminalSummary(), "retries"), 0) << terminalSummary();
  }
  EXPECT_EQ(ptySpeedSet(), c.ptySpeed);
  EXPECT_NE(computerScreen().find("Port Speed: " + std::to_string(c.screenSpeed) + " "),
            std::string::npos)
      << computerScreen();
  const std::string errors = computerErrors();
  if (*c.notice == '\0') {
    EXPECT_EQ(errors, "");
  } else {
    EXPECT_EQ(errors, "paxlnk: " + portWord() + ": " + c.notice + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    ThroughSer2net, NetworkTransferTest,
    ::testing::Values(
        NetworkTransfer{
            "ReceiveAt19200", Accepter::kRfc2217, true, 19200, {}, false, 19200, 19200, ""},
        NetworkTransfer{
            "ReceiveAt115200", Accepter::kRfc2217, true, 115200, {}, false, 115200, 115200, ""},
        NetworkTransfer{
            "TransmitAt19200", Accepter::kRfc2217, false, 19200, {}, false, 19200, 19200, ""},
        NetworkTransfer{
            "TransmitAt115200", Accepter::kRfc2217, false, 115200, {}, false, 115200, 115200, ""},
        NetworkTransfer{"ReceiveCorrupted",
                        Accepter::kRfc2217,
                        true,
                        115200,
                        {"--corrupt", "0.002", "--seed", "4"},
                        false,
                        115200,
                        115200,
                        ""},
        NetworkTransfer{"TransmitCorrupted",
                        Accepter::kRfc2217,
                        false,
                        115200,
                        {"--corrupt", "0.002", "--seed", "4"},
                        false,
                        115200,
                        115200,
                        ""},
        NetworkTransfer{
            "ReceiveRecordsOfFF", Accepter::kRfc2217, true, 57600, {}, true, 57600, 57600, ""},
        NetworkTransfer{
            "TransmitRecordsOfFF", Accepter::kRfc2217, false, 57600, {}, true, 57600, 57600, ""},
        // Raw TCP sets nothing: the pseudo-terminal stays at ser2net's configured 19200, and
        // the user hears that the speed asked could not be set.
        NetworkTransfer{"RawTcpReceive",
                        Accepter::kRawTcp,
                        true,
                        115200,
                        {},
                        true,
                        19200,
                        115200,
                        "a raw TCP port carries no line settings: PAXLNK could not set the "
                        "speed, and the serial line ran at the device server's own (115200 "
                        "bit/s was asked)"},
        NetworkTransfer{"RawTcpTransmit",
                        Accepter::kRawTcp,
                        false,
                        115200,
                        {},
                        false,
                        19200,
                        115200,
                        "a raw TCP port carries no line settings: PAXLNK could not set the "
                        "speed, and the serial line ran at the device server's own (115200 "
                        "bit/s was asked)"}),
    [](const auto& test) { return std::string(test.param.name); });

// The records of a file the receiving side stored so far (CR LF after each).
long storedRecords(const std::string& content) {
  long records = 0;
  for (std::size_t at = content.find("\r\n"); at != std::string::npos;
       at = content.find("\r\n", at + 2)) {
    ++records;
  }
  return records;
}

// ser2net killed while records flow: the connection's end is the line lost. The stage ends at
// once (exit 2 within a second of the kill), stderr names the address and the reason beside
// the failure line, and the records received so far are in the .part file, exactly.
TEST_F(NetworkPortTest, AServerKilledMidTransferIsTheLineLost) {
  constexpr int kRecords = 2000;
  auto records = recordsOfEveryByte(kRecords, 60, '\n');
  std::string lines;
  for (const std::string& record : records) lines += record + "\n";
  writeFile(terminalPath("BIG.DAT"), lines);
  // A line modelled at 19200 bit/s: the transfer would take about 70 s.
  auto terminal = startTerminalBehindServer(
      {"send", "BIG.DAT", "--record-length", "60", "--baud", "19200"}, Accepter::kRfc2217);
  auto computer = startComputerThroughServer({"RECEIVE", "1", "19200"});
  const std::string part = computerPath("BIG.DAT.part");
  const auto deadline = std::chrono::steady_clock::now() + kHangBound;
  while (storedRecords(contentOf(part)) < 20 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_GE(storedRecords(contentOf(part)), 20) << "the transfer did not get going";

  const auto killed = std::chrono::steady_clock::now();
  server_->kill();
  EXPECT_EQ(exitStatus(*computer, kHangBound, "paxlnk"), 2);
  // Seen at once: far sooner than the ten-second read of a line not seen gone, with a margin
  // that a loaded machine cannot eat.
  EXPECT_LT(std::chrono::steady_clock::now() - killed, 3s) << "paxlnk took too long to see it";

  const std::string stored = contentOf(part);
  const long got = storedRecords(stored);
  EXPECT_TRUE(stored == asStoredFile({records.begin(), records.begin() + got}))
      << "the .part file holds the records received, exactly";
  const std::string errors = computerErrors();
  const std::string lost = "paxlnk: the line stopped working: " + portWord() + ": ";
  EXPECT_TRUE(errors.find(lost + "closed by the far end\n") != std::string::npos ||
              errors.find(lost + "Connection reset by peer\n") != std::string::npos)
      << errors;
  EXPECT_NE(errors.find("paxlnk: receive failed in the data stage: the line was lost; " +
                        std::to_string(got) + " records received are in BIG.DAT.part\n"),
            std::string::npos)
      << errors;
  EXPECT_FALSE(std::filesystem::exists(computerPath("BIG.DAT")));
}

// The trace shows the data that crossed the line as for a local port, and the Telnet
// negotiation and the server's answers as lines of their own, never as data.
TEST_F(NetworkPortTest, TheTraceShowsTheNegotiationAsItsOwnEvents) {
  writeFile(terminalPath("T.DAT"), "\xFF\xFF\xFF\nabc\n");
  auto terminal = startTerminalBehindServer({"send", "T.DAT"}, Accepter::kRfc2217);
  const std::string trace = computerPath("paxlnk.trace");
  auto computer = startComputerThroughServer({"RECEIVE", "1", "115200"}, {{"PAXLNK_TRACE", trace}});
  ASSERT_EQ(exitStatus(*computer, kTransferLimit, "paxlnk"), 0);
  EXPECT_EQ(exitStatus(*terminal, kHangBound, "paxterm"), 0);
  const std::string text = contentOf(trace);
  for (const char* event :
       {"-- line \"received WILL ECHO\"\n", "-- line \"sent DONT ECHO\"\n",
        "-- line \"received DO COM-PORT-OPTION\"\n", "-- line \"sent SET-BAUDRATE 115200\"\n",
        "-- line \"server answered SET-BAUDRATE 115200\"\n",
        "-- line \"sent PURGE-DATA purge its receive buffer\"\n",
        "-- line \"server answered PURGE-DATA purge its receive buffer\"\n"}) {
    EXPECT_NE(text.find(event), std::string::npos) << event << "\n" << text;
  }
  // The data as it crossed the serial line: 255 once, never doubled, never a Telnet command.
  EXPECT_NE(text.find(" rx [01 01 FE FF FF FF F0 87] data packet 1,"), std::string::npos) << text;
  EXPECT_EQ(text.find("FF FF FF FF"), std::string::npos) << text;
  static const std::regex line(
      R"(^ {0,9}\d{1,10} ((rx|tx) \[([0-9A-F]{2}( [0-9A-F]{2})*)?\] .+|-- (status|line) ".*")$)");
  std::istringstream lines(text);
  for (std::string l; std::getline(lines, l);) EXPECT_TRUE(std::regex_match(l, line)) << l;
}

// A loopback port on which nothing listens: a socket bound there, never listening, keeps
// it from being given to another program meanwhile.
class UnusedLoopbackPort {
 public:
  UnusedLoopbackPort() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  int port() const { return port_; }

 private:
  UniqueFd socket_;
  int port_ = 0;
};

// A port that does not open says why in the plain form a local port's has, the failed
// operation kept, and the run exits 1 without a transfer.
struct UnopenedPort {
  const char* name;
  std::string word;  // "{}" stands for the unused port's number
  std::string reason;
};
void PrintTo(const UnopenedPort& c, std::ostream* out) {
  *out << c.name;
}

class UnopenedNetworkPortTest : public LinkFixture,
                                public ::testing::WithParamInterface<UnopenedPort> {};

TEST_P(UnopenedNetworkPortTest, ExitsOneWithThePlainReason) {
  const UnopenedPort& c = GetParam();
  UnusedLoopbackPort unused;
  ASSERT_NE(unused.port(), 0);
  const auto filled = [&](std::string text) {
    for (std::size_t at; (at = text.find("{}")) != std::string::npos;) {
      text.replace(at, 2, std::to_string(unused.port()));
    }
    return text;
  };
  const std::string word = filled(c.word);
  auto computer = startComputer({"RECEIVE", "1", "19200"}, false, {{"PAXLNK_COM1", word}});
  EXPECT_EQ(exitStatus(*computer, kHangBound, "paxlnk"), 1);
  EXPECT_EQ(computerErrors(),
            "paxlnk: COM1 did not open: " + word + ": " + filled(c.reason) + " [SWGETBAUD]\n");
}

INSTANTIATE_TEST_SUITE_P(
    Words, UnopenedNetworkPortTest,
    ::testing::Values(
        UnopenedPort{"Refused", "rfc2217://127.0.0.1:{}",
                     "the connection was refused (connect: Connection refused); is ser2net or "
                     "the device server running there, on that port?"},
        UnopenedPort{"RefusedRawTcp", "tcp://127.0.0.1:{}",
                     "the connection was refused (connect: Connection refused); is ser2net or "
                     "the device server running there, on that port?"},
        UnopenedPort{"NoPort", "rfc2217://127.0.0.1",
                     "no port after the host; write it as rfc2217://HOST:PORT, e.g. "
                     "rfc2217://192.168.1.20:3001"},
        UnopenedPort{"PortOutOfRange", "tcp://127.0.0.1:70000",
                     "the port 70000 is outside 1..65535; write it as "
                     "tcp://HOST:PORT, e.g. tcp://192.168.1.20:3001"},
        UnopenedPort{"UnclosedBracket", "rfc2217://[::1:3001",
                     "the IPv6 address has no closing bracket; write it as rfc2217://HOST:PORT, "
                     "e.g. rfc2217://[::1]:3001"},
        UnopenedPort{"UnknownScheme", "socket://127.0.0.1:3001",
                     "\"socket\" is not a kind of port PAXLNK knows; write rfc2217://HOST:PORT "
                     "for an RFC 2217 server or tcp://HOST:PORT for a raw TCP port, e.g. "
                     "rfc2217://192.168.1.20:3001"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace paxlnk::e2e
