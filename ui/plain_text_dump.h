#pragma once

#include <string>

#include "ui/console.h"
#include "ui/terminal_output.h"

namespace paxlnk {

// The screen for a stdout that is no terminal (a file, a pipe, a test harness): nothing is
// written while the program runs and no escape sequence ever; at the end the final screen
// is printed as 25 lines of UTF-8 text.
class PlainTextDump final : public TerminalOutput {
 public:
  explicit PlainTextDump(int fd) : fd_(fd) {}

  void present(const Console&) override {}
  void finish(const Console& console) override;

  const std::string& failure() const override { return failure_; }

 private:
  int fd_;
  bool finished_ = false;
  std::string failure_;
};

// The 25 rows of the screen, each as its code page 437 glyphs in UTF-8 with the trailing
// blanks removed and a line feed after it. Byte 0 shows as a blank.
std::string screenText(const Console& console);

}  // namespace paxlnk
