#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/environment.h"
#include "ui/console.h"
#include "ui/output_charset.h"
#include "ui/terminal_output.h"
#include "ui/tick_source.h"

namespace paxlnk {

struct TerminalSize {
  int rows = Console::kRows;
  int columns = Console::kColumns;
  bool operator==(const TerminalSize&) const = default;
};

// The size a terminal reports (TIOCGWINSZ); 25 x 80 when `fd` is no terminal or gives none.
TerminalSize terminalSizeOf(int fd);
using SizeSource = std::function<TerminalSize()>;

// Whether the screen's colours reach the terminal. Off: the same frame, glyphs and layout in
// the terminal's own colours, as no-color.org asks of a program when NO_COLOR is set.
enum class Colours { On, Off };
// Off when NO_COLOR is set and not empty.
Colours chooseColours(const EnvironmentLookup& lookup = processEnvironment);

// Draws the screen model on a terminal with ANSI sequences, on the normal screen (not the
// alternate one), so the transfer screen stays in view after the program ends.
//
// Each update is built in one buffer and written with one write(): the cells that differ from
// what the terminal shows, with colour changes and cursor moves. The first update clears the
// terminal; a change of the terminal's size, or of the screen model's, redraws it in full. A
// terminal smaller than the model gets the cells that fit; autowrap is off while the program
// runs, so nothing wraps or scrolls.
//
// The glyphs go out in `charset`: UTF-8, or on a terminal without it the DEC special graphics
// set for the box lines and the shade (each run of them between ESC ( 0 and ESC ( B, so no
// write leaves the terminal in that set) and ASCII for the rest; finish() and the destructor
// send ESC ( B once more, whatever came before.
//
// Cost: present() with nothing new makes no system call. A change is written at most once per
// tick; a change within the tick of the last update waits for a later present() (the program
// presents at least once a tick while it waits). The size is read at the start and before an
// update, so at most once per tick; a resize during a long pause shows at the next change.
class TerminalRenderer final : public TerminalOutput {
 public:
  explicit TerminalRenderer(int fd, TickSource ticks = monotonicTick, SizeSource size = {},
                            OutputCharset charset = OutputCharset::Utf8,
                            Colours colours = Colours::On);
  ~TerminalRenderer() override;
  TerminalRenderer(const TerminalRenderer&) = delete;
  TerminalRenderer& operator=(const TerminalRenderer&) = delete;

  void present(const Console& console) override;
  // Writes any change now, whatever the tick.
  void flush(const Console& console);
  // Writes any change, then resets the colours, turns autowrap back on, shows the cursor and
  // puts it where the model has it (below the box after a transfer), so the shell's prompt
  // comes back there. Nothing is drawn after it.
  void finish(const Console& console) override;
  // While suspended nothing is written, finish() included: the program stopped, or runs in
  // the background. resume() redraws the whole screen at the next present(), whatever the
  // tick.
  void suspend(int promptRow, bool quietly) override;
  void resume() override;

  const std::string& failure() const override { return failure_; }

 private:
  void update(const Console& console, bool finishing);
  void appendCells(const Console& console, bool full);
  void appendCursor(const Console& console);
  void appendEnd(const Console& console);
  void appendGiveBack();
  void appendGlyph(std::uint8_t code);
  void setLineDrawing(bool on);
  void appendCharsetReset();
  void appendColour(Attribute attr);
  void appendMove(int row, int column);
  void send();

  int fd_;
  TickSource ticks_;
  SizeSource size_;
  OutputCharset charset_;
  Colours colours_;
  TerminalSize shownSize_;
  // The model's cells as the terminal shows them, row by row, `shownColumns_` to a row.
  std::vector<Cell> shown_;
  int shownColumns_ = 0;
  bool started_ = false;
  bool suspended_ = false;
  bool wholeScreenDue_ = false;
  bool finished_ = false;
  std::uint64_t shownVersion_ = 0;
  long lastUpdateTick_ = 0;
  // The terminal's own state as the last update left it; -1 where it is not known.
  int shownColour_ = -1;
  bool shownCursorVisible_ = true;
  int shownCursorRow_ = -1, shownCursorColumn_ = -1;
  bool lineDrawing_ = false;  // the DEC set is in G0 in the update being built
  std::string out_;
  std::string failure_;
};

}  // namespace paxlnk
