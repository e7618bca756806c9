#pragma once

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "base/keyboard.h"
#include "ui/console.h"
#include "ui/job_control.h"
#include "ui/output_charset.h"
#include "ui/terminal_keyboard.h"
#include "ui/terminal_output.h"

namespace paxlnk {

// The program's screen and keyboard on stdout and stdin. How the program uses it:
//
//   TerminalUi ui;        // the console is attached to its output already
//   ... run with ui.console() and ui.keyboard(); the run calls console.present() ...
//   ui.finish();          // then report errors on stderr
//
// When stdout is a terminal (and TERM is not "dumb"), the screen is drawn on it as the run
// goes (TerminalRenderer), and finish() resets the colours, shows the cursor at the model's
// cursor position and writes everything still pending. Otherwise nothing is written during
// the run and finish() prints the final screen as 25 lines of text (PlainTextDump). In both
// cases finish() puts the keyboard's terminal mode back. The glyphs go out in the charset the
// environment chooses (chooseOutputCharset); the text printed at the end is always UTF-8.
//
// The destructor finishes a run that did not (an exception unwinding past it), so every way
// out leaves the terminal in its normal state.
//
// With job control (`jobs`, see JobControl), a stop gives the terminal back first, and a
// program continued in the foreground sets its key mode again and redraws the screen. One in
// the background (started there, or continued there with bg) leaves the terminal alone: its
// transfer goes on undrawn, and a transfer that ends there prints nothing on the terminal
// (its errors still go to stderr).
class TerminalUi final : private ScreenPresenter {
 public:
  explicit TerminalUi(JobControlServices jobs = {})
      : TerminalUi(STDIN_FILENO, STDOUT_FILENO, chooseOutputCharset(), std::move(jobs)) {}
  TerminalUi(int inputFd, int outputFd, const CharsetChoice& charset = chooseOutputCharset(),
             JobControlServices jobs = {});
  ~TerminalUi() override { finish(); }
  TerminalUi(const TerminalUi&) = delete;
  TerminalUi& operator=(const TerminalUi&) = delete;

  Console& console() { return console_; }
  Keyboard& keyboard() { return keyboard_; }
  // True when the screen is drawn on a terminal, false for the text printed at the end.
  bool drawsOnTerminal() const { return drawsOnTerminal_; }

  // The row where the cursor is shown when a stop gives the terminal back (the transfer
  // panel's prompt row unless told another).
  void setPromptRow(int row) { jobs_.setPromptRow(row); }

  void finish();
  // What went wrong with the terminal ("stdout: Broken pipe"), one line each, for the
  // program to report after finish().
  std::vector<std::string> failures() const;

 private:
  void present(const Console& console) override;

  Console console_;
  bool drawsOnTerminal_;
  std::unique_ptr<TerminalOutput> output_;
  std::string charsetWarning_;
  JobControlServices jobServices_;
  TerminalKeyboard keyboard_;
  JobControl jobs_;
  bool finished_ = false;
};

}  // namespace paxlnk
