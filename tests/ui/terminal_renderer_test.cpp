// The terminal renderer against a small terminal model: what it sends, when, and how much.
#include "ui/terminal_renderer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "ui/cp437.h"
#include "ui/transfer_screen.h"
#include "virtual_terminal.h"

namespace paxlnk {
namespace {

using testing::VirtualTerminal;

// A sequenced-packet socket keeps every write() as one message, so the test sees how many
// writes an update took.
struct WriteRecorder {
  WriteRecorder() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0); }
  ~WriteRecorder() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  int writeEnd() const { return fds[0]; }
  // The writes made since the last call, one string each.
  std::vector<std::string> take() {
    std::vector<std::string> writes;
    std::string buffer(1 << 20, '\0');
    while (true) {
      const ssize_t size = ::recv(fds[1], buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (size <= 0) break;
      writes.push_back(buffer.substr(0, static_cast<std::size_t>(size)));
    }
    return writes;
  }
  int fds[2] = {-1, -1};
};

class TerminalRendererTest : public ::testing::Test {
 protected:
  TerminalRendererTest() {
    console.hideCursor();
    TransferScreen screen(console);
    screen.draw(Direction::Receive, 0, 19200);
    screen.STAT("Handshake");
  }

  // The one write an update made ("" when it made none), also fed to the terminal model.
  std::string present() {
    renderer.present(console);
    return takeOneWrite();
  }
  std::string takeOneWrite() {
    const std::vector<std::string> writes = recorder.take();
    EXPECT_LE(writes.size(), 1u) << "an update took more than one write";
    std::string all;
    for (const std::string& write : writes) all += write;
    terminal.feed(all);
    return all;
  }

  // The terminal model shows the model's glyph in every cell that fits on it.
  void expectTerminalShowsTheModel(const VirtualTerminal& shown, int rows, int columns) {
    EXPECT_TRUE(shown.problems().empty()) << shown.problems().front();
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < columns; ++column) {
        ASSERT_EQ(shown.cell(row, column).ch, cp437CodePoint(console.cell(row, column).ch))
            << row << "," << column;
      }
    }
  }

  WriteRecorder recorder;
  long tick = 100;
  TerminalSize size;
  int sizeQueries = 0;
  TerminalRenderer renderer{recorder.writeEnd(), [this] { return tick; },
                            [this] {
                              ++sizeQueries;
                              return size;
                            }};
  VirtualTerminal terminal{25, 80};
  Console console;
};

TEST_F(TerminalRendererTest, FirstPresentClearsTheNormalScreenAndDrawsEverythingInOneWrite) {
  const std::string sent = present();
  EXPECT_NE(sent.find("\x1b[H\x1b[2J"), std::string::npos);
  EXPECT_EQ(sent.find("\x1b[?1049h"), std::string::npos) << "no alternate screen";
  EXPECT_NE(sent.find("╒═"), std::string::npos);
  EXPECT_NE(sent.find("═╕"), std::string::npos);
  EXPECT_NE(sent.find("│"), std::string::npos);
  EXPECT_EQ(terminal.clears(), 1);
  expectTerminalShowsTheModel(terminal, 25, 80);

  EXPECT_EQ(terminal.cell(6, 10), (testing::TerminalCell{U'╒', 92, 44}));  // bright green on blue
  EXPECT_EQ(terminal.cell(6, 12), (testing::TerminalCell{U' ', 93, 41}));  // yellow on red
  EXPECT_EQ(terminal.cell(8, 20), (testing::TerminalCell{U'C', 93, 44}));  // yellow on blue
  EXPECT_EQ(terminal.cell(0, 0), (testing::TerminalCell{U' ', 37, 40}));   // grey on black
  EXPECT_FALSE(terminal.cursorVisible());
  EXPECT_FALSE(terminal.autowrap());  // no terminal wraps or scrolls at its last cell
}

TEST_F(TerminalRendererTest, AChangedCellIsSentAloneWithItsColourInAnsiNumbers) {
  present();
  const struct {
    Attribute attr;
    const char* sgr;
  } cases[] = {
      {0x07, "\x1b[37;40m"},  {0x1A, "\x1b[92;44m"},  {0x4E, "\x1b[93;41m"},  {0x13, "\x1b[36;44m"},
      {0x1B, "\x1b[96;44m"},  {0x36, "\x1b[33;46m"},  {0x62, "\x1b[32;43m"},  {0x45, "\x1b[35;41m"},
      {0xC9, "\x1b[94;101m"}, {0xF0, "\x1b[30;107m"}, {0x8C, "\x1b[91;100m"}, {0x71, "\x1b[34;47m"},
  };
  for (const auto& c : cases) {
    console.setColour(c.attr);
    console.writeAt(3, 5, "\xC4");
    ++tick;
    EXPECT_EQ(present(), std::string("\x1b[4;6H") + c.sgr + "─") << int{c.attr};
    console.writeAt(3, 5, " ");  // so the next case is a change again
    ++tick;
    present();
  }
  expectTerminalShowsTheModel(terminal, 25, 80);
}

// NO_COLOR: the same glyphs in the same cells, and no colour sent, a change of colour alone
// included; the reset to the terminal's own colours is all there is of SGR.
TEST_F(TerminalRendererTest, WithoutColoursTheScreenIsTheSameInTheTerminalsOwnColours) {
  EXPECT_EQ(chooseColours([](const char*) -> const char* { return nullptr; }), Colours::On);
  EXPECT_EQ(chooseColours([](const char*) -> const char* { return ""; }), Colours::On);
  EXPECT_EQ(chooseColours([](const char* name) -> const char* {
              return std::string_view(name) == "NO_COLOR" ? "1" : nullptr;
            }),
            Colours::Off);

  WriteRecorder plainRecorder;
  TerminalRenderer plain{plainRecorder.writeEnd(), [this] { return tick; },
                         [] { return TerminalSize{}; }, OutputCharset::Utf8, Colours::Off};
  VirtualTerminal shown{25, 80};
  plain.present(console);
  console.setColour(0x4E);
  console.writeAt(3, 5, "\xC4");
  ++tick;
  plain.present(console);
  plain.finish(console);
  std::string sent;
  for (const std::string& write : plainRecorder.take()) sent += write;
  shown.feed(sent);
  expectTerminalShowsTheModel(shown, 25, 80);
  for (std::size_t at = sent.find("\x1b["); at != std::string::npos;
       at = sent.find("\x1b[", at + 1)) {
    const std::size_t end = sent.find_first_not_of("0123456789;", at + 2);
    if (end != std::string::npos && sent[end] == 'm') {
      EXPECT_EQ(sent.substr(at, end + 1 - at), "\x1b[0m");
    }
  }
  EXPECT_NE(sent.find("╒═"), std::string::npos);
}

TEST_F(TerminalRendererTest, LaterPresentsSendOnlyTheCellsThatChanged) {
  present();
  TransferScreen screen(console);
  screen.STAT("Normal Receive");
  screen.RTG(12);
  ++tick;
  const std::string sent = present();
  EXPECT_EQ(sent.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(sent.find("Comm"), std::string::npos);
  EXPECT_EQ(sent.find("Status"), std::string::npos);  // the label is already there
  EXPECT_NE(sent.find("Normal"), std::string::npos);
  EXPECT_LT(sent.size(), 120u);
  expectTerminalShowsTheModel(terminal, 25, 80);
}

TEST_F(TerminalRendererTest, NothingIsSentOrQueriedWithoutAChangeAndAtMostOnceATick) {
  present();
  const int queries = sizeQueries;
  ++tick;
  EXPECT_EQ(present(), "");
  console.writeAt(12, 28, "Handshake");  // the same bytes again: no change
  ++tick;
  EXPECT_EQ(present(), "");
  EXPECT_EQ(sizeQueries, queries);

  console.writeAt(12, 28, "Packet Sizing");
  EXPECT_NE(present(), "");
  console.writeAt(14, 20, "x");
  EXPECT_EQ(present(), "");  // same tick as the last update: it waits
  EXPECT_EQ(present(), "");
  ++tick;
  EXPECT_NE(present(), "");  // the next tick's present brings it
  EXPECT_EQ(sizeQueries, queries + 2);
  expectTerminalShowsTheModel(terminal, 25, 80);
}

TEST_F(TerminalRendererTest, FlushWritesAPendingChangeAtOnce) {
  present();
  console.writeAt(12, 28, "Packet Sizing");
  renderer.flush(console);
  EXPECT_NE(takeOneWrite(), "");
  expectTerminalShowsTheModel(terminal, 25, 80);
}

TEST_F(TerminalRendererTest, ASmallTerminalGetsTheCellsThatFitAndNothingWrapsOrScrolls) {
  const struct { int rows, columns; } sizes[] = {{10, 40}, {25, 80}, {24, 79}, {1, 1}};
  for (const auto& s : sizes) {
    WriteRecorder output;
    const TerminalSize small{s.rows, s.columns};
    TerminalRenderer smallRenderer(
        output.writeEnd(), [] { return 0L; }, [&] { return small; });
    console.placeCursor(22, 0);
    console.showCursor();
    console.writeAt(24, 70, "lastrowtext");
    smallRenderer.finish(console);

    VirtualTerminal shown(s.rows, s.columns);
    for (const std::string& write : output.take()) shown.feed(write);
    SCOPED_TRACE(std::to_string(s.rows) + "x" + std::to_string(s.columns));
    expectTerminalShowsTheModel(shown, std::min(s.rows, 25), std::min(s.columns, 80));
    EXPECT_EQ(shown.cursorRow(), std::min(22, s.rows - 1));
    EXPECT_EQ(shown.cursorColumn(), 0);
  }
}

TEST_F(TerminalRendererTest, AChangedTerminalSizeRedrawsEverythingFromTheModel) {
  present();
  size = {30, 100};
  console.writeAt(12, 28, "Packet Sizing");
  ++tick;
  VirtualTerminal larger(30, 100);
  renderer.present(console);
  for (const std::string& write : recorder.take()) larger.feed(write);
  EXPECT_EQ(larger.clears(), 1);
  expectTerminalShowsTheModel(larger, 25, 80);
  EXPECT_EQ(larger.cell(0, 0), (testing::TerminalCell{U' ', 37, 40}));  // drawn, not just cleared
}

TEST_F(TerminalRendererTest, CursorFollowsTheModel) {
  present();
  EXPECT_FALSE(terminal.cursorVisible());
  console.placeCursor(5, 7);
  console.showCursor();
  ++tick;
  present();
  EXPECT_TRUE(terminal.cursorVisible());
  EXPECT_EQ(terminal.cursorRow(), 5);
  EXPECT_EQ(terminal.cursorColumn(), 7);
  console.writeAt(0, 0, "moved");  // drawing moves the terminal's cursor; it comes back
  ++tick;
  present();
  EXPECT_EQ(terminal.cursorRow(), 5);
  EXPECT_EQ(terminal.cursorColumn(), 7);
  console.hideCursor();
  ++tick;
  EXPECT_EQ(present(), "\x1b[?25l");
}

TEST_F(TerminalRendererTest, FinishDrawsWhatIsPendingAndLeavesTheTerminalReadyForTheShell) {
  present();
  TransferScreen(console).STAT("Successful Receive");  // same tick: still pending
  console.placeCursor(22, 0);
  console.showCursor();
  EXPECT_EQ(present(), "");
  renderer.finish(console);
  const std::string sent = takeOneWrite();
  expectTerminalShowsTheModel(terminal, 25, 80);
  EXPECT_NE(sent.find("\x1b[0m"), std::string::npos);
  EXPECT_EQ(terminal.foreground(), -1);
  EXPECT_EQ(terminal.background(), -1);
  EXPECT_TRUE(terminal.autowrap());
  EXPECT_TRUE(terminal.cursorVisible());
  EXPECT_EQ(terminal.cursorRow(), 22);
  EXPECT_EQ(terminal.cursorColumn(), 0);

  console.writeAt(0, 0, "after the end");
  ++tick;
  EXPECT_EQ(present(), "");
}

// Ctrl-Z: the terminal is given back for the shell; nothing is drawn while the program is
// stopped or in the background; back in the foreground the whole screen is drawn anew.
TEST_F(TerminalRendererTest, ASuspendGivesTheTerminalBackAndAResumeRedrawsTheWholeScreen) {
  present();
  renderer.suspend(22, false);
  const std::string given = takeOneWrite();
  EXPECT_NE(given, "");
  EXPECT_TRUE(terminal.problems().empty()) << terminal.problems().front();
  EXPECT_TRUE(terminal.cursorVisible());
  EXPECT_TRUE(terminal.autowrap());
  EXPECT_EQ(terminal.foreground(), -1);
  EXPECT_EQ(terminal.background(), -1);
  EXPECT_EQ(terminal.cursorRow(), 22);
  EXPECT_EQ(terminal.cursorColumn(), 0);

  // What the shell writes meanwhile (its job line), and a change the program makes.
  terminal.feed("[1]+  Stopped");
  TransferScreen(console).STAT("Normal Receive");
  ++tick;
  EXPECT_EQ(present(), "");
  renderer.flush(console);
  EXPECT_EQ(takeOneWrite(), "");

  renderer.resume();
  const int clearsBefore = terminal.clears();
  const std::string redrawn = present();  // in the same tick as the resume, without a change
  EXPECT_EQ(terminal.clears(), clearsBefore + 1);
  expectTerminalShowsTheModel(terminal, 25, 80);
  EXPECT_FALSE(terminal.cursorVisible());
  EXPECT_FALSE(terminal.autowrap());
  ++tick;
  EXPECT_EQ(present(), "") << "one redraw, then only changes";
}

// In the background the screen is the shell's: nothing is written, at the end neither.
TEST_F(TerminalRendererTest, AQuietSuspendWritesNothingUpToTheEnd) {
  present();
  renderer.suspend(22, true);
  EXPECT_EQ(takeOneWrite(), "");
  TransferScreen(console).STAT("Successful Receive");
  ++tick;
  EXPECT_EQ(present(), "");
  renderer.finish(console);
  EXPECT_EQ(takeOneWrite(), "");

  WriteRecorder output;
  {
    TerminalRenderer abandoned(
        output.writeEnd(), [] { return 0L; }, [] { return TerminalSize{}; });
    abandoned.present(console);
    output.take();
    abandoned.suspend(22, true);
  }
  EXPECT_TRUE(output.take().empty()) << "the destructor wrote on the shell's screen";
}

TEST_F(TerminalRendererTest, ARendererLeftWithoutFinishStillGivesTheTerminalBack) {
  WriteRecorder output;
  {
    TerminalRenderer abandoned(
        output.writeEnd(), [] { return 0L; }, [] { return TerminalSize{}; });
    abandoned.present(console);
  }
  VirtualTerminal shown(25, 80);
  for (const std::string& write : output.take()) shown.feed(write);
  EXPECT_TRUE(shown.problems().empty());
  EXPECT_TRUE(shown.cursorVisible());
  EXPECT_TRUE(shown.autowrap());
  EXPECT_EQ(shown.foreground(), -1);
}

TEST_F(TerminalRendererTest, AFailedWriteIsKeptWithItsReason) {
  // The program ignores SIGPIPE, so a closed terminal shows as EPIPE.
  void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
  ::shutdown(recorder.fds[1], SHUT_RDWR);
  renderer.present(console);
  std::signal(SIGPIPE, previous);
  EXPECT_EQ(renderer.failure(), "Broken pipe");
}

}  // namespace
}  // namespace paxlnk
