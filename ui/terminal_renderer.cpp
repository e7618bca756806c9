#include "ui/terminal_renderer.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "ui/cp437.h"
#include "ui/cp437_fallback.h"
#include "ui/descriptor_output.h"

namespace paxlnk {
namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kAutowrapOff = "\x1b[?7l";
constexpr std::string_view kAutowrapOn = "\x1b[?7h";
constexpr std::string_view kResetColours = "\x1b[0m";
constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";
constexpr std::string_view kLineDrawingOn = "\x1b(0";   // the DEC special graphics set in G0
constexpr std::string_view kLineDrawingOff = "\x1b(B";  // ASCII in G0

// PC colour numbers have blue in bit 0 and red in bit 2; ANSI numbers the other way round.
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

int ansiForeground(Attribute attr) {
  const int pc = attr & 15;
  return (pc < 8 ? 30 : 90) + kAnsiColour[pc & 7];
}

// Bit 7 blinks on the PC; here it gives the bright background, as on a PC set up for it.
int ansiBackground(Attribute attr) {
  const int pc = (attr >> 4) & 15;
  return (pc < 8 ? 40 : 100) + kAnsiColour[pc & 7];
}

void appendNumber(std::string& out, int value) {
  char digits[12];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

}  // namespace

TerminalSize terminalSizeOf(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return {};
  return {size.ws_row, size.ws_col};
}

Colours chooseColours(const EnvironmentLookup& lookup) {
  const char* noColor = lookup("NO_COLOR");
  return noColor != nullptr && *noColor != '\0' ? Colours::Off : Colours::On;
}

TerminalRenderer::TerminalRenderer(int fd, TickSource ticks, SizeSource size, OutputCharset charset,
                                   Colours colours)
    : fd_(fd),
      ticks_(std::move(ticks)),
      size_(std::move(size)),
      charset_(charset),
      colours_(colours) {
  if (!size_) size_ = [fd] { return terminalSizeOf(fd); };
  shownSize_ = size_();
  out_.reserve(16 * 1024);
}

TerminalRenderer::~TerminalRenderer() {
  // A renderer left without finish(): at least give the terminal back usable.
  if (!started_ || finished_ || suspended_) return;
  out_.clear();
  appendGiveBack();
  out_ += kShowCursor;
  send();
}

void TerminalRenderer::present(const Console& console) {
  if (finished_ || suspended_) return;
  if (wholeScreenDue_) {
    update(console, false);
    return;
  }
  if (started_ && console.version() == shownVersion_) return;  // nothing new: no system call
  const long tick = ticks_();
  if (started_ && tick == lastUpdateTick_) return;  // a later present() in a later tick draws it
  update(console, false);
}

void TerminalRenderer::flush(const Console& console) {
  if (!finished_ && !suspended_) update(console, false);
}

void TerminalRenderer::finish(const Console& console) {
  if (finished_) return;
  if (!suspended_) update(console, true);
  finished_ = true;
}

void TerminalRenderer::suspend(int promptRow, bool quietly) {
  if (suspended_ || finished_) return;
  suspended_ = true;
  if (quietly || !started_) return;
  out_.clear();
  appendGiveBack();
  appendMove(std::clamp(promptRow, 0, shownSize_.rows - 1), 0);
  out_ += kShowCursor;
  send();
}

void TerminalRenderer::resume() {
  suspended_ = false;
  wholeScreenDue_ = true;
}

void TerminalRenderer::update(const Console& console, bool finishing) {
  lastUpdateTick_ = ticks_();
  shownVersion_ = console.version();
  const TerminalSize size = size_();
  const std::size_t modelCells =
      static_cast<std::size_t>(console.rows()) * static_cast<std::size_t>(console.columns());
  const bool modelResized = shown_.size() != modelCells || shownColumns_ != console.columns();
  const bool full = !started_ || wholeScreenDue_ || size != shownSize_ || modelResized;
  shownSize_ = size;
  if (modelResized) {
    shown_.assign(modelCells, Cell{});
    shownColumns_ = console.columns();
  }
  wholeScreenDue_ = false;
  out_.clear();
  // Each update states its first colour, whatever an earlier one left in force.
  shownColour_ = -1;
  if (full) {
    out_ += kHideCursor;
    out_ += kAutowrapOff;
    out_ += kResetColours;
    appendCharsetReset();
    out_ += kClearScreen;
    shownCursorVisible_ = false;
    shownCursorRow_ = shownCursorColumn_ = 0;
    started_ = true;
  }
  appendCells(console, full);
  if (finishing) {
    appendEnd(console);
  } else {
    appendCursor(console);
  }
  send();
}

// Every cell on a full redraw, otherwise the runs of cells that differ from what is shown.
// Cells beyond the terminal's size are not drawn.
void TerminalRenderer::appendCells(const Console& console, bool full) {
  const int rows = std::min(console.rows(), shownSize_.rows);
  const int columns = std::min(console.columns(), shownSize_.columns);
  const auto shownAt = [&](int row, int column) -> Cell& {
    return shown_[static_cast<std::size_t>(row * shownColumns_ + column)];
  };
  bool cursorHidden = !shownCursorVisible_;
  for (int row = 0; row < rows; ++row) {
    int column = 0;
    while (column < columns) {
      auto changed = [&](int at) { return full || shownAt(row, at) != console.cell(row, at); };
      if (!changed(column)) {
        ++column;
        continue;
      }
      if (!cursorHidden) {
        out_ += kHideCursor;  // no cursor flickering across the drawing
        cursorHidden = true;
      }
      appendMove(row, column);
      for (; column < columns && changed(column); ++column) {
        const Cell& cell = console.cell(row, column);
        appendColour(cell.attr);
        appendGlyph(cell.ch);
        ++shownCursorColumn_;
        shownAt(row, column) = cell;
      }
      setLineDrawing(false);  // every run of the DEC set ends in the run of cells it is in
    }
  }
  if (cursorHidden) shownCursorVisible_ = false;
}

// The terminal's cursor goes where the model has it, shown when the model shows it. A hidden
// cursor is left where the drawing ended: nobody sees it until it is placed again.
void TerminalRenderer::appendCursor(const Console& console) {
  if (!console.cursorVisible()) {
    if (shownCursorVisible_) out_ += kHideCursor;
    shownCursorVisible_ = false;
    return;
  }
  const int row = std::clamp(console.cursorRow(), 0, shownSize_.rows - 1);
  const int column = std::clamp(console.cursorColumn(), 0, shownSize_.columns - 1);
  if (row != shownCursorRow_ || column != shownCursorColumn_) appendMove(row, column);
  if (!shownCursorVisible_) out_ += kShowCursor;
  shownCursorVisible_ = true;
}

// The colours, autowrap and the character set as the terminal had them before the run.
void TerminalRenderer::appendGiveBack() {
  out_ += kResetColours;
  out_ += kAutowrapOn;
  appendCharsetReset();
}

void TerminalRenderer::appendEnd(const Console& console) {
  appendGiveBack();
  appendMove(std::clamp(console.cursorRow(), 0, shownSize_.rows - 1),
             std::clamp(console.cursorColumn(), 0, shownSize_.columns - 1));
  out_ += kShowCursor;
  shownColour_ = -1;
  shownCursorVisible_ = true;
}

void TerminalRenderer::appendGlyph(std::uint8_t code) {
  switch (charset_) {
    case OutputCharset::Utf8:
      out_ += cp437Glyph(code);
      return;
    case OutputCharset::Ascii:
      out_ += asciiGlyph(code);
      return;
    case OutputCharset::DecGraphics: {
      const FallbackGlyph glyph = decGraphicsGlyph(code);
      setLineDrawing(glyph.lineDrawing);
      out_ += glyph.byte;
      return;
    }
  }
}

void TerminalRenderer::setLineDrawing(bool on) {
  if (lineDrawing_ == on) return;
  out_ += on ? kLineDrawingOn : kLineDrawingOff;
  lineDrawing_ = on;
}

// On every way out the terminal is told ASCII again, whatever it was shown last.
void TerminalRenderer::appendCharsetReset() {
  if (charset_ != OutputCharset::DecGraphics) return;
  out_ += kLineDrawingOff;
  lineDrawing_ = false;
}

void TerminalRenderer::appendColour(Attribute attr) {
  if (shownColour_ == attr || colours_ == Colours::Off) return;
  out_ += "\x1b[";
  appendNumber(out_, ansiForeground(attr));
  out_ += ';';
  appendNumber(out_, ansiBackground(attr));
  out_ += 'm';
  shownColour_ = attr;
}

void TerminalRenderer::appendMove(int row, int column) {
  shownCursorRow_ = row;
  shownCursorColumn_ = column;
  out_ += "\x1b[";
  appendNumber(out_, row + 1);
  out_ += ';';
  appendNumber(out_, column + 1);
  out_ += 'H';
}

void TerminalRenderer::send() {
  if (out_.empty()) return;
  std::string failure = writeAll(fd_, out_);
  if (!failure.empty() && failure_.empty()) failure_ = std::move(failure);
  out_.clear();
}

}  // namespace paxlnk
