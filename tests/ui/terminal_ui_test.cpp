// How the program's screen and keyboard are wired for a terminal and for plain output.
#include "ui/terminal_ui.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "support/pseudo_terminal.h"
#include "ui/transfer_screen.h"

namespace paxlnk {
namespace {

// What can be read from `fd` now, without waiting for more.
std::string readAvailable(int fd) {
  // Each poll waits up to 200 ms, so output counts as complete after that long a silence. A check
  // that expects an empty string spends the whole wait to show that nothing came.
  std::string all;
  char buffer[65536];
  pollfd ready{fd, POLLIN, 0};
  while (::poll(&ready, 1, 200) == 1 && (ready.revents & POLLIN) != 0) {
    const ssize_t size = ::read(fd, buffer, sizeof buffer);
    if (size <= 0) break;
    all.append(buffer, static_cast<std::size_t>(size));
  }
  return all;
}

// Counts newline bytes, so a last line without one would not be counted.
std::size_t lineCount(const std::string& text) {
  std::size_t count = 0;
  for (char c : text) count += c == '\n';
  return count;
}

// Leaves the cursor at row 22, column 0, which the terminal test later looks for as `ESC[23;1H`,
// because terminal positions start at 1.
void drawSomething(Console& console) {
  TransferScreen screen(console);
  screen.draw(Direction::Receive, 0, 19200);
  screen.STAT("Successful Receive");
  console.placeCursor(22, 0);
}

// Both ends of both pipes stay open for the whole test, so an empty output pipe shows up as a poll
// timeout and not as end of file. The constructor uses EXPECT because ASSERT returns from the
// function, which a constructor does not allow.
struct Pipes {
  Pipes() {
    EXPECT_EQ(::pipe(input), 0);
    EXPECT_EQ(::pipe(output), 0);
  }
  ~Pipes() {
    for (int fd : {input[0], input[1], output[0], output[1]}) ::close(fd);
  }
  int input[2], output[2];
};

TEST(TerminalUiTest, PlainOutputStaysSilentUntilFinishPrintsTheScreen) {
  Pipes pipes;
  TerminalUi ui(pipes.input[0], pipes.output[1]);
  EXPECT_FALSE(ui.drawsOnTerminal());
  drawSomething(ui.console());
  // On a pipe, presenting must write nothing; the screen text appears once, from finish().
  ui.console().present();
  EXPECT_EQ(readAvailable(pipes.output[0]), "");
  ui.finish();
  const std::string text = readAvailable(pipes.output[0]);
  // One line for each of the console's 25 rows, blank ones included.
  EXPECT_EQ(lineCount(text), 25u);
  EXPECT_NE(text.find("Status: Successful Receive"), std::string::npos);
  EXPECT_TRUE(ui.failures().empty());
  ui.finish();  // only once
  EXPECT_EQ(readAvailable(pipes.output[0]), "");
}

TEST(TerminalUiTest, AnUnwindingRunStillPrintsTheScreen) {
  Pipes pipes;
  try {
    // The object lives inside the try block, so the throw destroys it without a call to finish().
    // The pipes are declared outside, so they are still open when the destructor prints and when
    // the test reads.
    TerminalUi ui(pipes.input[0], pipes.output[1]);
    drawSomething(ui.console());
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(lineCount(readAvailable(pipes.output[0])), 25u);
}

TEST(TerminalUiTest, OnATerminalTheScreenIsDrawnAndTheTerminalGivenBack) {
  ::setenv("TERM", "xterm", 1);
  const testing::PseudoTerminal pty(O_CLOEXEC, true);
  const int master = pty.master();
  const int slave = pty.slave();
  // Taken before the TerminalUi exists, as the reference for the settings that finish() must bring
  // back.
  termios original{};
  ASSERT_EQ(::tcgetattr(slave, &original), 0);
  {
    // The inner block ends the object's life before the last read, which therefore also covers
    // what the destructor might write after finish().
    TerminalUi ui(slave, slave);
    ASSERT_TRUE(ui.drawsOnTerminal());
    termios during{};
    ASSERT_EQ(::tcgetattr(slave, &during), 0);
    // Canonical mode is off while the screen is up, so keys arrive without waiting for Enter.
    EXPECT_EQ(during.c_lflag & ICANON, 0u);

    ui.console().hideCursor();
    drawSomething(ui.console());
    ui.console().present();
    const std::string drawn = readAvailable(master);
    EXPECT_NE(drawn.find("\x1b[H\x1b[2J"), std::string::npos);
    EXPECT_NE(drawn.find("Successful"), std::string::npos);

    ui.console().showCursor();
    ui.finish();
    const std::string end = readAvailable(master);
    EXPECT_NE(end.find("\x1b[0m"), std::string::npos);
    EXPECT_NE(end.find("\x1b[23;1H"), std::string::npos);
    // Without this check a shorter text would make `size() - 6` wrap around and substr throw. The
    // show-cursor sequence is six bytes long and must be the very last output.
    ASSERT_GE(end.size(), 6u);
    EXPECT_EQ(end.substr(end.size() - 6), "\x1b[?25h");

    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, original.c_lflag);
    EXPECT_TRUE(ui.failures().empty());
  }
  EXPECT_EQ(readAvailable(master), "");  // nothing more after finish
}

}  // namespace
}  // namespace paxlnk
