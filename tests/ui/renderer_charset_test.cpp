// The screen on terminals without UTF-8: the DEC line-drawing set and ASCII look-alikes.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "captured_writes.h"
#include "ui/progress_bar.h"
#include "ui/terminal_renderer.h"
#include "ui/transfer_screen.h"
#include "virtual_terminal.h"

namespace paxlnk {
namespace {

using testing::TerminalEncoding;
using testing::VirtualTerminal;

using Writes = testing::CapturedWrites;

// A renderer in `charset` and a seven-bit terminal that is fed its writes one by one; after
// each write the terminal must be back in ASCII.
struct SevenBitRig {
  // The callbacks capture this, so a rig must stay where it was built: a copy would leave the
  // renderer reading the old rig's tick.
  explicit SevenBitRig(OutputCharset charset)
      : renderer(
            writes.fds[0], [this] { return tick; }, [] { return TerminalSize{}; }, charset) {}

  std::string show(const Console& console, bool finishing = false) {
    // The renderer presents at most once a tick, so without a new one a second present would send
    // nothing.
    ++tick;
    if (finishing) {
      renderer.finish(console);
    } else {
      renderer.present(console);
    }
    std::string all;
    // Feeding write by write matters: joined together, a write that stays in the DEC set would be
    // hidden by a later one that switches back.
    for (const std::string& write : writes.take()) {
      terminal.feed(write);
      EXPECT_FALSE(terminal.lineDrawing()) << "a write left the terminal in the DEC set";
      all += write;
    }
    EXPECT_TRUE(terminal.problems().empty()) << terminal.problems().front();
    return all;
  }

  // Declaration order counts: the renderer's constructor is given writes.fds[0], and as members
  // are destroyed in reverse, the renderer goes while its output still exists.
  Writes writes;
  long tick = 0;
  TerminalRenderer renderer;
  VirtualTerminal terminal{25, 80, TerminalEncoding::SevenBit};
};

// The receive screen in its data stage: frame, texts and the progress panel with its bar.
Console dataStageScreen() {
  Console console;
  console.hideCursor();
  TransferScreen screen(console);
  screen.draw(Direction::Receive, 0, 19200);
  screen.STAT("Normal Receive");
  ProgressBar bar(console);
  bar.INIT_PROGR(21, 10);
  // With a total of 10, the sixth advance has filled (6 - 1) * 50 / 10 = 25 cells, columns 15 to
  // 39, so column 44 is still blank.
  for (int i = 0; i < 6; ++i) bar.PROGRESS();
  return console;
}

std::u32string rowText(const VirtualTerminal& terminal, int row, int column, int length) {
  std::u32string text;
  for (int i = 0; i < length; ++i) text += terminal.cell(row, column + i).ch;
  return text;
}

TEST(RendererCharsetTest, DecSetDrawsTheFrameInSingleLinesAndTheBarInItsShade) {
  SevenBitRig rig(OutputCharset::DecGraphics);
  const Console console = dataStageScreen();
  // The raw bytes are kept for the run check below. In the DEC set l is the upper left corner and
  // q the horizontal line; eight q's after an l fit only the progress panel's edge in row 19,
  // since row 6 has a single line cell before its title.
  const std::string sent = rig.show(console);
  const VirtualTerminal& shown = rig.terminal;

  const struct {
    int row, column;
    char32_t glyph;
  } cells[] = {
      {6, 10, U'┌'},  {6, 11, U'─'},  {6, 68, U'─'},  {6, 69, U'┐'},  {7, 10, U'│'},
      {15, 69, U'│'}, {16, 10, U'└'}, {16, 11, U'─'}, {16, 69, U'┘'}, {19, 13, U'┌'},
      {19, 66, U'┐'}, {22, 13, U'└'}, {22, 66, U'┘'}, {21, 13, U'│'}, {21, 15, U'▒'},
      {21, 16, U'▒'}, {21, 44, U' '},
  };
  for (const auto& c : cells) {
    EXPECT_EQ(shown.cell(c.row, c.column).ch, c.glyph) << c.row << "," << c.column;
  }
  EXPECT_EQ(shown.cell(6, 10), (testing::TerminalCell{U'┌', 92, 44}));  // colours as in UTF-8
  EXPECT_EQ(rowText(shown, 8, 20, 15), U"Comm Port: COM1");
  EXPECT_EQ(rowText(shown, 12, 20, 22), U"Status: Normal Receive");
  EXPECT_EQ(rowText(shown, 20, 14, 4), U" 0 .");
  EXPECT_EQ(rowText(shown, 6, 12, 8), U" PAXLNK ");  // text inside the top line stays text

  // The top line is one run of the set, not a switch per cell.
  EXPECT_NE(sent.find("\x1b(0lqqqqqqqq"), std::string::npos);

  // An update that is nothing but a line cell still ends in ASCII.
  Console changed = console;
  changed.setColour(0x1A);
  changed.writeAt(20, 70, "\xBA");
  // Row 20, column 70 count from zero and go out as 21;71; colour 0x1A is bright green (92) on
  // blue (44), and x is the vertical line. The exact match also shows that no unchanged cell was
  // sent.
  EXPECT_EQ(rig.show(changed), "\x1b[21;71H\x1b[92;44m\x1b(0x\x1b(B");
  EXPECT_EQ(rig.terminal.cell(20, 70).ch, U'│');
}

TEST(RendererCharsetTest, EveryCodeShowsAsOneSevenBitCell) {
  const struct {
    std::uint8_t code;
    char32_t dec, ascii;
  } notable[] = {
      {0x00, U' ', U' '}, {'A', U'A', U'A'},  {'~', U'~', U'~'},  {0xCD, U'─', U'-'},
      {0xBA, U'│', U'|'}, {0xC9, U'┌', U'+'}, {0xCE, U'┼', U'+'}, {0xB4, U'┤', U'+'},
      {0xB1, U'▒', U'#'}, {0xDB, U'#', U'#'}, {0x82, U'e', U'e'}, {0x9A, U'U', U'U'},
      {0xF3, U'≤', U'<'}, {0xF8, U'°', U'o'}, {0xE3, U'π', U'p'}, {0x01, U'o', U'o'},
      {0x7F, U'^', U'^'}, {0xFF, U' ', U' '},
  };
  for (OutputCharset charset : {OutputCharset::DecGraphics, OutputCharset::Ascii}) {
    SCOPED_TRACE(charset == OutputCharset::Ascii ? "ascii" : "vt100");
    SevenBitRig rig(charset);
    Console console;
    // 64 codes go in a row: 0x82 (130) lands in row 2, column 2, and all 256 fill columns 0 to 63
    // of rows 0 to 3.
    for (int code = 0; code < 256; ++code) {
      console.writeAt(code / 64, code % 64, std::string(1, static_cast<char>(code)));
    }
    const std::string sent = rig.show(console);
    for (int code = 0; code < 256; ++code) {
      const char32_t shown = rig.terminal.cell(code / 64, code % 64).ch;
      // ASCII, or a glyph of the DEC set, never a second cell's worth.
      EXPECT_TRUE(shown < 0x7F || (charset == OutputCharset::DecGraphics && shown > 0x7F)) << code;
    }
    EXPECT_EQ(rig.terminal.cell(4, 0).ch, U' ') << "a code took more than one cell";
    for (const auto& n : notable) {
      EXPECT_EQ(rig.terminal.cell(n.code / 64, n.code % 64).ch,
                charset == OutputCharset::Ascii ? n.ascii : n.dec)
          << int{n.code};
    }
    // In ASCII not even the switch back, ESC ( B, may be sent.
    if (charset == OutputCharset::Ascii) {
      EXPECT_EQ(sent.find("\x1b("), std::string::npos);
    }
  }
}

// Finish, suspend and the destructor are tried in turn; each must send ESC ( B, which selects
// ASCII.
TEST(RendererCharsetTest, EveryWayOutTellsTheTerminalAsciiAgain) {
  {
    SevenBitRig rig(OutputCharset::DecGraphics);
    Console console = dataStageScreen();
    rig.show(console);
    console.placeCursor(22, 0);
    console.showCursor();
    const std::string end = rig.show(console, true);
    EXPECT_NE(end.find("\x1b(B"), std::string::npos);
    EXPECT_TRUE(rig.terminal.cursorVisible());
  }
  {
    SevenBitRig rig(OutputCharset::DecGraphics);
    rig.show(dataStageScreen());
    // With false the renderer writes what gives the terminal back; with true it would stay silent.
    rig.renderer.suspend(22, false);  // Ctrl-Z
    const std::vector<std::string> stop = rig.writes.take();
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_NE(stop[0].find("\x1b(B"), std::string::npos);
  }
  // Declared outside the block so that what the destructor sends can still be read.
  Writes writes;
  {
    TerminalRenderer abandoned(
        writes.fds[0], [] { return 0L; }, [] { return TerminalSize{}; },
        OutputCharset::DecGraphics);
    abandoned.present(dataStageScreen());
    // Drops the first drawing, so the one write found afterwards is the destructor's.
    writes.take();
  }
  const std::vector<std::string> last = writes.take();
  ASSERT_EQ(last.size(), 1u);
  EXPECT_NE(last[0].find("\x1b(B"), std::string::npos);
}

}  // namespace
}  // namespace paxlnk
