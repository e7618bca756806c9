// The real program as a process, over a pseudo-terminal whose other side the test plays.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "program_harness.h"
#include "protocol/packets.h"
#include "serial/tty_device.h"

namespace paxlnk::testing {
namespace {

std::string screenRow(const std::string& screen, int row) {
  std::size_t start = 0;
  for (int i = 0; i < row && start != std::string::npos; ++i) {
    start = screen.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return {};
  return screen.substr(start, screen.find('\n', start) - start);
}

class ProgramTest : public ::testing::Test {
 protected:
  TempDirectory scratch_;
  std::string directory = scratch_.path();
};

// A variable of the environment the program starts with, for the scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() { ::unsetenv(name_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
};

bool onlyPrintableLines(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return c == '\n' || (c >= 0x20 && c <= 0x7E); });
}

// Values of the environment that hold an escape sequence (one that retitles a terminal) reach
// stderr, and the PORTS listing, with the bytes outside printable ASCII as \xNN: they cannot
// act on the user's terminal. (PAXLNK_CHARSET's warning comes only with a panel on a
// terminal: see the end-to-end tests.)
TEST_F(ProgramTest, EnvironmentValuesAreShownEscaped) {
  const std::string retitle = "\x1b]0;owned\x07";
  const std::string shown = "\\x1B]0;owned\\x07";
  const ScopedVariable trace("PAXLNK_TRACE", directory + "/none" + retitle + "\xc3\xa9/t");
  const std::string device = directory + "/port" + retitle;

  Program receive({"RECEIVE", "1", "19200"}, directory, device);
  const ProgramResult result = receive.wait();
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(onlyPrintableLines(result.errors)) << result.errors;
  for (const std::string& line :
       {"paxlnk: cannot create the trace file " + directory + "/none" + shown +
            "\\xC3\\xA9/t: No such file or directory; the run was not traced\n",
        "paxlnk: COM1 did not open: " + directory + "/port" + shown + " does not exist"}) {
    EXPECT_NE(result.errors.find(line), std::string::npos) << line << "\nin\n" << result.errors;
  }

  Program ports({"PORTS"}, directory, device);
  const ProgramResult listing = ports.wait();
  EXPECT_TRUE(onlyPrintableLines(listing.screen)) << listing.screen;
  EXPECT_EQ(listing.screen.rfind(
                "COM1  " + directory + "/port" + shown + " (PAXLNK_COM1): does not exist\n", 0),
            0u)
      << listing.screen;
}

TEST_F(ProgramTest, NoArgumentsAndHelpShowTheUsageTextOnly) {
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{}, std::vector<std::string>{"--help"}}) {
    Program program(words, directory, "");
    ProgramResult result = program.wait();
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(screenRow(result.screen, 2), "Usage:");
    EXPECT_EQ(screenRow(result.screen, 4), "PAXLNK RECEIVE 1 19200");
    EXPECT_EQ(screenRow(result.screen, 6), "or");
    EXPECT_EQ(screenRow(result.screen, 8), "PAXLNK TRANSMIT 1 19200 FILENAME LINELEN RECORDCOUNT");
    EXPECT_EQ(screenRow(result.screen, 10), "or");
    EXPECT_EQ(screenRow(result.screen, 12), "PAXLNK STATION 1 2 3:9600 ...");
    EXPECT_EQ(screenRow(result.screen, 14), "or");
    EXPECT_EQ(screenRow(result.screen, 16), "PAXLNK PORTS");
    EXPECT_EQ(screenRow(result.screen, 18), "or");
    EXPECT_EQ(screenRow(result.screen, 20), "PAXLNK SITE [SEND FILE | ARRIVALS DATE | GET ID]");
  }
}

TEST_F(ProgramTest, VersionIsOneLineOfTheProjectVersion) {
  Program program({"--version"}, directory, "");
  ProgramResult result = program.wait();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.screen, std::string("paxlnk ") + PAXLNK_VERSION + "\n");
  EXPECT_EQ(result.errors, "");
}

// A command line that is none of the forms is a failure (EX_USAGE, 64) a script and a
// service's restart rule can see: the usage text, and one line that names the word at fault.
TEST_F(ProgramTest, WrongCommandLinesShowTheUsageTextAndTouchNoPort) {
  const struct {
    std::vector<std::string> words;
    const char* error;
  } cases[] = {
      {{"SEND"}, "unknown verb SEND (RECEIVE, TRANSMIT, STATION, PORTS)"},
      {{"--verbose"}, "unknown option --verbose"},
      {{"--version", "1"}, "--version takes no other words: 1"},
      {{"TRANSMIT", "1", "19200", "DATA.TXT", "40"},
       "TRANSMIT takes five words after it (PORT SPEED FILENAME LINELEN RECORDCOUNT), not 4"},
      {{"TRANSMIT", "1", "19200", "DATA.TXT", "40", "3", "extra"},
       "TRANSMIT takes five words after it (PORT SPEED FILENAME LINELEN RECORDCOUNT), not 6"},
      {{"RECEIV"}, "unknown verb RECEIV (RECEIVE, TRANSMIT, STATION, PORTS)"},
      {{"PORTS", "1"}, "PORTS takes no words after it: 1"},
      {{"STATION"}, "STATION needs at least one port (STATION 1 2 3:9600)"},
      {{"STATION", "0"}, "STATION: 0 is not a port number from 1 to 99"},
      {{"STATION", "100"}, "STATION: 100 is not a port number from 1 to 99"},
      {{"station", "1", "2", "1:9600"}, "STATION: 1:9600 names port 1 a second time"},
      {{"STATION", "1:12345"}, "STATION: 1:12345: 12345 is not a speed the serial lines run at"},
      {{"STATION", "1", "x"}, "STATION: x is not a port number from 1 to 99"},
  };
  for (const auto& c : cases) {
    // A port that would fail loudly if it were opened.
    Program program(c.words, directory, "/nonexistent/port");
    ProgramResult result = program.wait();
    EXPECT_EQ(result.exitStatus, 64) << c.words[0];
    EXPECT_EQ(screenRow(result.screen, 2), "Usage:") << c.words[0];
    EXPECT_EQ(result.errors, std::string("paxlnk: ") + c.error + "\n") << c.words[0];
  }
}

// The service's unit runs STATION $PAXLNK_STATION_PORTS: with the ports left commented out in
// its environment file it fails, and says which setting is empty.
TEST_F(ProgramTest, AStationServiceWithoutPortsSaysThatItsVariableIsEmpty) {
  const ScopedVariable ports("PAXLNK_STATION_PORTS", "");
  Program program({"STATION"}, directory, "/nonexistent/port");
  ProgramResult result = program.wait();
  EXPECT_EQ(result.exitStatus, 64);
  EXPECT_EQ(result.errors,
            "paxlnk: STATION has no port to serve: PAXLNK_STATION_PORTS is empty (set the ports "
            "in the service's environment file, /etc/default/paxlnk-station)\n");
}

TEST_F(ProgramTest, PortThatDoesNotOpenIsReportedWithItsReasonAndStatusOne) {
  const std::string device = directory + "/no-such-device";
  Program program({"RECEIVE", "1", "19200"}, directory, device);
  ProgramResult result = program.wait();
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.errors, "paxlnk: COM1 did not open: " + device +
                               " does not exist (No such file or directory); set PAXLNK_COM1 to "
                               "the device (paxlnk PORTS lists them) [SWGETBAUD]\n");
  // The screen had come as far as the port line.
  EXPECT_NE(screenRow(result.screen, 8).find("Comm Port: COM1"), std::string::npos);
  EXPECT_EQ(screenRow(result.screen, 8).find("Port Speed"), std::string::npos);
}

// The port line shows the number as typed in one character, "*" when it takes more; none of
// these is a port that opens.
TEST_F(ProgramTest, PortWordsOfAnySizeShowOnThePortLineAndAreRefused) {
  const std::string manyNines(400, '9');  // more digits than a double holds
  const struct {
    std::string word;
    const char* shown;
  } cases[] = {
      {"X", "COM0"},
      {"0", "COM0"},
      {"9", "COM9"},
      {"10", "COM*"},
      {"-5", "COM*"},
      {"1000001", "COM*"},
      {"-1000001", "COM*"},
      {"4294967297", "COM*"},
      {"-2147483649", "COM*"},
      {manyNines, "COM*"},
      {"-" + manyNines, "COM*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word.substr(0, 12));
    Program program({"receive", c.word}, directory, "");
    ProgramResult result = program.wait();
    EXPECT_EQ(result.exitStatus, 1);
    const std::string portLine = screenRow(result.screen, 8);
    EXPECT_NE(portLine.find(std::string("Comm Port: ") + c.shown + ' '), std::string::npos)
        << portLine;
  }
}

// As an ordinary user, for whom TIOCEXCL and the device's mode count (root passes both).
TEST_F(ProgramTest, ABusyOrForbiddenPortIsExplainedToAnOrdinaryUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "becoming nobody needs root";
  ASSERT_EQ(::chmod(directory.c_str(), 0755), 0);
  {
    // Group root could open it, but nobody should join group root to reach a serial port.
    PtyTerminal terminal;
    ASSERT_EQ(::chown(terminal.slavePath().c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(terminal.slavePath().c_str(), 0660), 0);
    Program program({"RECEIVE", "1", "19200"}, directory, terminal.slavePath(), "", kAsNobody);
    ProgramResult result = program.wait();
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.errors, "paxlnk: COM1 did not open: " + terminal.slavePath() +
                                 " may not be opened by this user (Permission denied): owner "
                                 "root, group root, crw-rw----; only root may open it "
                                 "[SWGETBAUD]\n");
  }
  PtyTerminal terminal;
  ASSERT_EQ(::chown(terminal.slavePath().c_str(), 65534, 65534), 0);
  OpenFailure failure;
  std::unique_ptr<TtyDevice> holder = TtyDevice::open(terminal.slavePath(), failure);
  ASSERT_NE(holder, nullptr) << failure.reason;
  Program program({"RECEIVE", "1", "19200"}, directory, terminal.slavePath(), "", kAsNobody);
  ProgramResult result = program.wait();
  EXPECT_EQ(result.exitStatus, 1);
  const std::string start = "paxlnk: COM1 did not open: " + terminal.slavePath() +
                            " is in use by PID " + std::to_string(::getpid()) + " (";
  EXPECT_EQ(result.errors.substr(0, start.size()), start) << result.errors;
  EXPECT_NE(result.errors.find(") (Device or resource busy); end that program, or set "
                               "PAXLNK_COM1 to another device [SWGETBAUD]\n"),
            std::string::npos)
      << result.errors;
}

TEST_F(ProgramTest, ReceivesAFileFromTheTerminal) {
  PtyTerminal terminal;
  Program program({"RECEIVE", "1", "9600"}, directory, terminal.slavePath());
  ASSERT_TRUE(terminal.awaitNak());

  const std::vector<std::string> records = {std::string("AB\x00\x01\x04\x06\x15\xFF", 8),
                                            "record 2", "\r\n\r\n\r\n\r\n"};
  terminal.send(sizingPacket(8, 3, "FIELD.DAT"));
  ASSERT_EQ(terminal.receive(1, 5000), kAck);
  for (std::size_t i = 0; i < records.size(); ++i) {
    terminal.send(dataPacket(static_cast<int>(i + 1), records[i]));
    ASSERT_EQ(terminal.receive(1, 5000), kAck) << "record " << i + 1;
  }
  terminal.send(kEot);
  ASSERT_EQ(terminal.receive(1, 5000), kAck);

  ProgramResult result = program.wait();
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  std::string expected;
  for (const std::string& record : records) expected += record + "\r\n";
  EXPECT_EQ(readFile(directory + "/FIELD.DAT"), expected);
  EXPECT_EQ(result.errors, "");  // a run that succeeds has nothing to say on stderr
  EXPECT_FALSE(std::filesystem::exists(directory + "/FIELD.DAT.part"));
  EXPECT_NE(screenRow(result.screen, 12).find("Status: Successful Receive"), std::string::npos)
      << result.screen;
  EXPECT_NE(screenRow(result.screen, 8).find("Port Speed: 9600"), std::string::npos);
}

TEST_F(ProgramTest, TransmitsAFileToTheTerminal) {
  writeFile(directory + "/OUT.TXT", "first\r\nsecond line is long\r\n\r\nlast");
  PtyTerminal terminal;
  Program program({"TRANSMIT", "1", "19200", "OUT.TXT", "10", "4"}, directory,
                  terminal.slavePath());
  ASSERT_TRUE(terminal.waitForRawMode(5000));
  // The computer empties its queues and pauses about a second before it listens.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  terminal.send(kNak);

  EXPECT_EQ(terminal.receive(133, 5000), sizingPacket(10, 4, "OUT.TXT"));
  terminal.send(kAck);
  const char* records[] = {"first     ", "second lin", "          ", "last      "};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(terminal.receive(15, 5000), dataPacket(i + 1, records[i])) << "record " << i + 1;
    terminal.send(kAck);
  }
  EXPECT_EQ(terminal.receive(4, 5000), kTermination);
  terminal.send(kAck);

  ProgramResult result = program.wait();
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_NE(screenRow(result.screen, 12).find("Status: Successful Transmission"), std::string::npos)
      << result.screen;
}

TEST_F(ProgramTest, StopSignalsEndTheRunWithThePortPutBack) {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    PtyTerminal terminal;
    ASSERT_TRUE(terminal.lineIsCanonical());
    Program program({"RECEIVE", "1", "19200"}, directory, terminal.slavePath());
    ASSERT_TRUE(terminal.awaitNak());  // in the handshake's ten-second read
    program.signal(signalNumber);
    ProgramResult result = program.wait();
    EXPECT_EQ(result.exitStatus, 128 + signalNumber);
    EXPECT_TRUE(terminal.lineIsCanonical()) << "signal " << signalNumber;
  }
}

// The far side of the line goes away in the middle of a transfer (a pseudo-terminal's master
// closed, as an unplugged adapter's device goes): the run ends at once with status 2, and
// stderr names the device and why, instead of waiting out the attempts of a silent line.
class DeadLineTest : public ProgramTest {
 protected:
  // Ended "at once": well before the ten-second read that a line not seen gone would cost,
  // with a margin that a loaded machine cannot eat.
  static constexpr std::chrono::milliseconds kAtOnce{3000};
  // Closes the terminal's side, then waits for the program: how long it took to end.
  std::chrono::milliseconds closeAndTime(std::unique_ptr<PtyTerminal>& terminal, Program& program,
                                         ProgramResult& result) {
    const auto closedAt = std::chrono::steady_clock::now();
    terminal.reset();
    result = program.wait();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 closedAt);
  }
  void expectReported(const ProgramResult& result, const std::string& device, const char* overall,
                      const char* failure) {
    EXPECT_EQ(result.exitStatus, 2);
    // A closed master shows as a hang-up, or as an I/O error when the program's read or
    // write gets there first.
    const std::string stopped = "the line stopped working: " + device + ": ";
    EXPECT_TRUE(result.errors.find(stopped + "hung up") != std::string::npos ||
                result.errors.find(stopped + "Input/output error") != std::string::npos)
        << result.errors;
    EXPECT_NE(result.errors.find(failure), std::string::npos) << result.errors;
    EXPECT_NE(screenRow(result.screen, 12).find(overall), std::string::npos) << result.screen;
  }
};

TEST_F(DeadLineTest, ReceiveEndsAtOnceWhenTheTerminalGoesAwayInAPacket) {
  auto terminal = std::make_unique<PtyTerminal>();
  const std::string device = terminal->slavePath();
  Program program({"RECEIVE", "1", "19200"}, directory, device);
  ASSERT_TRUE(terminal->announce(8, 3, "FIELD.DAT"));
  terminal->send(dataPacket(1, "record 1"));
  ASSERT_EQ(terminal->receive(1, 5000), kAck);
  terminal->send(dataPacket(2, "record 2").substr(0, 6));  // half a packet, then gone

  ProgramResult result;
  EXPECT_LT(closeAndTime(terminal, program, result), kAtOnce);
  expectReported(result, device, "Receive operation failed",
                 "receive failed in the data stage: the line was lost; 1 record received is in "
                 "FIELD.DAT.part\n");
}

TEST_F(DeadLineTest, TransmitEndsAtOnceWhenTheTerminalGoesAwayBeforeItsAnswer) {
  writeFile(directory + "/OUT.TXT", "first\r\nsecond\r\n");
  auto terminal = std::make_unique<PtyTerminal>();
  const std::string device = terminal->slavePath();
  Program program({"TRANSMIT", "1", "19200", "OUT.TXT", "10", "2"}, directory, device);
  ASSERT_TRUE(terminal->waitForRawMode(5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the computer's pause
  terminal->send(kNak);
  ASSERT_EQ(terminal->receive(133, 5000), sizingPacket(10, 2, "OUT.TXT"));
  terminal->send(kAck);
  ASSERT_EQ(terminal->receive(15, 5000), dataPacket(1, "first     "));

  ProgramResult result;
  EXPECT_LT(closeAndTime(terminal, program, result), kAtOnce);
  expectReported(result, device, "Transmit operation failed",
                 "transmit failed in the data stage: the line was lost; no record was "
                 "acknowledged by the terminal\n");
}

TEST_F(ProgramTest, TransmitOfAMissingFileSendsNothingAndFails) {
  PtyTerminal terminal;
  Program program({"TRANSMIT", "1", "19200", "MISSING.TXT", "10", "4"}, directory,
                  terminal.slavePath());
  ProgramResult result = program.wait();
  EXPECT_EQ(terminal.receive(1, 200), "");
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_NE(result.errors.find("MISSING.TXT: No such file or directory"), std::string::npos)
      << result.errors;
  EXPECT_NE(result.errors.find("transmit failed before the handshake: the file to send could "
                               "not be opened; no record was acknowledged by the terminal\n"),
            std::string::npos)
      << result.errors;
  EXPECT_NE(screenRow(result.screen, 12).find("Status: Transmit operation failed"),
            std::string::npos);
}

TEST_F(ProgramTest, ASpeedThePortDoesNotRunAtKeepsTheSpeedAndIsToldAtExit) {
  PtyTerminal terminal;  // a fresh pseudo-terminal runs at 38400
  for (const char* speed : {"12345", "-9600"}) {
    Program program({"TRANSMIT", "1", speed, "MISSING.TXT", "10", "4"}, directory,
                    terminal.slavePath());
    ProgramResult result = program.wait();
    EXPECT_NE(result.errors.find("paxlnk: " + std::string(speed) +
                                 " bit/s is not a speed the port runs at; it ran at 38400\n"),
              std::string::npos)
        << result.errors;
  }
  Program program({"TRANSMIT", "1", "9600", "MISSING.TXT", "10", "4"}, directory,
                  terminal.slavePath());
  EXPECT_EQ(program.wait().errors.find("bit/s"), std::string::npos) << "9600 is a speed";
}

// A base name the sizing packet cannot carry whole is refused, not cut, before the port opens.
TEST_F(ProgramTest, AFileNameLongerThanTheNameFieldIsRefusedBeforeThePortOpens) {
  const std::string name = std::string(kFileNameFieldLength - 4 + 1, 'N') + ".TXT";
  writeFile(directory + "/" + name, "abc\r\n");
  Program program({"TRANSMIT", "1", "19200", directory + "/" + name, "3", "1"}, directory,
                  "/nonexistent/port");
  ProgramResult result = program.wait();
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.errors, "paxlnk: the file name " + name +
                               " is longer than the 32 bytes the sizing packet carries; nothing "
                               "was sent\n");
}

TEST_F(ProgramTest, RecordLengthAboveTheQueueIsRefusedBeforeThePortOpens) {
  Program program({"TRANSMIT", "1", "19200", "OUT.TXT", "4092", "1"}, directory,
                  "/nonexistent/port");
  ProgramResult result = program.wait();
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_NE(result.errors.find("4092"), std::string::npos) << result.errors;
  EXPECT_EQ(result.errors.find("SWGETBAUD"), std::string::npos) << result.errors;
}

}  // namespace
}  // namespace paxlnk::testing
