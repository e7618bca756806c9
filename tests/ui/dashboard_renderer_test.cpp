// The station's dashboard on a terminal, through the renderer: what a refresh costs in bytes,
// and the frame on a terminal without UTF-8.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "captured_writes.h"
#include "ui/cp437.h"
#include "ui/dashboard.h"
#include "ui/dashboard_layout.h"
#include "ui/output_charset.h"
#include "ui/terminal_renderer.h"
#include "virtual_terminal.h"

namespace paxlnk {
namespace {

// The places on the 80 x 25 terminal the dashboard needs at least.
constexpr layout::dashboard::Places place = layout::dashboard::placesFor(25, 80);
using testing::TerminalEncoding;
using testing::VirtualTerminal;

using Writes = testing::CapturedWrites;

// Sixteen ports, every other one receiving.
StationView busyStation() {
  StationView view{{2026, 12, 25, 19, 45, 1}, {}};
  for (int number = 1; number <= 16; ++number) {
    PortState state = port_state::Waiting{};
    // The percentages follow the port number: COM2 has 42, COM6 has 46 and COM16 has 56. The
    // refresh test looks for "46%" in COM6's row, so a change here must be made there too.
    if (number % 2 == 0) state = port_state::Receiving{"DATA.TXT", 40 + number, 90};
    view.ports.push_back(
        {"COM" + std::to_string(number), "/dev/ttyUSB" + std::to_string(number), state, 2, 0});
  }
  return view;
}

// A view goes from drawDashboard() into the console's cells, from there through the renderer as
// bytes into a captured descriptor, and then into a model of the terminal. Console, renderer and
// model live as long as the test, so a later refresh is checked on top of the earlier picture.
class DashboardRendererTest : public ::testing::Test {
 protected:
  explicit DashboardRendererTest(OutputCharset charset = OutputCharset::Utf8,
                                 TerminalEncoding encoding = TerminalEncoding::Utf8)
      : renderer(
            writes.fds[0], [this] { return tick; }, [] { return TerminalSize{}; }, charset),
        terminal(25, 80, encoding) {
    console.setPresenter(&renderer);
  }

  // Draws `view`, presents it in a new tick and returns the one write that made (fed to the
  // terminal model too).
  std::string refresh(const StationView& view) {
    // The drawing only fills cells; the bytes are written by present(), after the tick the
    // renderer reads has moved on.
    drawDashboard(console, view, keys);
    ++tick;
    console.present();
    const std::vector<std::string> sent = writes.take();
    // No write is allowed as well as one, because an unchanged view is expected to send nothing.
    EXPECT_LE(sent.size(), 1u) << "a refresh took more than one write";
    std::string all;
    for (const std::string& write : sent) all += write;
    terminal.feed(all);
    // The message is built only when the check fails, so front() is never called on an empty list.
    EXPECT_TRUE(terminal.problems().empty()) << terminal.problems().front();
    return all;
  }

  // Declared before the renderer, whose constructor takes a descriptor from it; members are built
  // in the order of declaration.
  Writes writes;
  long tick = 0;
  TerminalRenderer renderer;
  VirtualTerminal terminal;
  DashboardKeys keys{1};
  Console console;
};

TEST_F(DashboardRendererTest, ARefreshWhereOnePercentageMovedWritesThatDigitAlone) {
  StationView view = busyStation();
  const std::string first = refresh(view);
  EXPECT_NE(first.find("\x1b[H\x1b[2J"), std::string::npos);
  for (int column = 0; column < 80; ++column) {
    ASSERT_EQ(terminal.cell(3, column).ch, cp437CodePoint(console.cell(3, column).ch)) << column;
  }

  // Nothing new: no write at all.
  EXPECT_EQ(refresh(view), "");

  // COM6 from 46 % to 47 %: its row is the sixth, and the digit the one before the % sign.
  std::get<port_state::Receiving>(view.ports[5].state).percent = 47;
  const int row = place.firstPortRow + 5;
  const int digit = static_cast<int>(console.rowBytes(row).find("46%")) + 1;
  const std::string sent = refresh(view);
  EXPECT_EQ(sent,
            "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(digit + 1) + "H\x1b[96;44m7");
  EXPECT_EQ(sent.size(), 16u) << "the whole screen took " << first.size();
  EXPECT_EQ(terminal.cell(row, digit).ch, U'7');
  EXPECT_EQ(terminal.cell(row, digit - 1).ch, U'4');
}

class DashboardWithoutUtf8Test : public DashboardRendererTest {
 protected:
  // The charset comes from the real choice with a made-up environment in which only LANG is set,
  // so the test does not depend on the machine's own locale.
  DashboardWithoutUtf8Test()
      : DashboardRendererTest(chooseOutputCharset([](const char* name) -> const char* {
                                return std::string_view(name) == "LANG" ? "en_US.ISO-8859-1"
                                                                        : nullptr;
                              }).charset,
                              TerminalEncoding::SevenBit) {}
};

TEST_F(DashboardWithoutUtf8Test, TheFrameComesFromTheVt100LineSetAndTheTextStaysText) {
  const std::string sent = refresh(busyStation());
  // The corners and edges come out as single lines, since the VT100 set has no double ones. The
  // last entry is the P of the title, which must stay a letter.
  const struct {
    int row, column;
    char32_t glyph;
  } cells[] = {
      {0, 0, U'┌'},   {0, 1, U'─'},  {0, 78, U'─'}, {0, 79, U'┐'},  {1, 0, U'│'},
      {22, 79, U'│'}, {23, 0, U'└'}, {23, 1, U'─'}, {23, 79, U'┘'}, {0, 3, U'P'},
  };
  for (const auto& c : cells) {
    EXPECT_EQ(terminal.cell(c.row, c.column).ch, c.glyph) << c.row << "," << c.column;
  }
  EXPECT_EQ(terminal.cell(0, 0), (testing::TerminalCell{U'┌', 92, 44}));
  std::u32string port;
  // Row 3 is the second port row, and the port's name fills five cells from column 2.
  for (int column = 2; column < 7; ++column) port += terminal.cell(3, column).ch;
  EXPECT_EQ(port, U"COM2 ");
  // Left in the line set, the terminal would show the lower-case letters of the next write as
  // lines.
  EXPECT_FALSE(terminal.lineDrawing()) << "the write left the terminal in the line set";
  // ESC ( 0 selects the set, in which l is the top left corner and q a horizontal line.
  EXPECT_NE(sent.find("\x1b(0lq"), std::string::npos) << "the top edge in one run of the set";
}

// The terminal grows, then shrinks back: each time the model takes the terminal's size and the
// renderer redraws the whole screen in one write, which leaves the terminal showing exactly
// the model (a terminal of that size, fed that write alone, since it clears first).
TEST(DashboardResizeTest, EachSizeIsDrawnWholeInOneWrite) {
  Writes writes;
  long tick = 0;
  TerminalSize size{25, 80};
  TerminalRenderer renderer(
      writes.fds[0], [&tick] { return tick; }, [&size] { return size; });
  Console console;
  console.setPresenter(&renderer);
  StationView view = busyStation();
  for (int number = 17; number <= 60; ++number) {
    view.ports.push_back({"COM" + std::to_string(number), "/dev/ttyUSB" + std::to_string(number),
                          port_state::Waiting{}, 0, 0});
  }
  for (const TerminalSize next :
       {TerminalSize{25, 80}, TerminalSize{40, 120}, TerminalSize{60, 200}, TerminalSize{25, 80}}) {
    SCOPED_TRACE(std::to_string(next.columns) + " x " + std::to_string(next.rows));
    size = next;
    console.resize(next.rows, next.columns);
    drawDashboard(console, view, DashboardKeys(3));
    ++tick;
    console.present();
    const std::vector<std::string> sent = writes.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("\x1b[H\x1b[2J"), std::string::npos) << "a full redraw";
    VirtualTerminal terminal(next.rows, next.columns);
    terminal.feed(sent[0]);
    ASSERT_TRUE(terminal.problems().empty()) << terminal.problems().front();
    for (int row = 0; row < next.rows; ++row) {
      for (int column = 0; column < next.columns; ++column) {
        ASSERT_EQ(terminal.cell(row, column).ch, cp437CodePoint(console.cell(row, column).ch))
            << row << "," << column;
      }
    }
    EXPECT_EQ(terminal.cell(next.rows - 2, next.columns - 1).ch, U'╛');
  }
}

}  // namespace
}  // namespace paxlnk
