#pragma once

#include <string>

#include "e2e/job_shell.h"
#include "ui/virtual_terminal.h"

namespace paxlnk::e2e {

// What the job shell's 80 x 25 terminal shows after everything the program wrote so far.
inline testing::VirtualTerminal screenOf(const JobShell& shell) {
  testing::VirtualTerminal shown(25, 80, testing::TerminalEncoding::SevenBit);
  shown.feed(shell.output());
  return shown;
}

// Row `row` of it as text, '?' for a character outside ASCII.
inline std::string rowText(const testing::VirtualTerminal& shown, int row) {
  std::string text;
  for (int column = 0; column < 80; ++column) {
    const char32_t ch = shown.cell(row, column).ch;
    text += ch < 0x80 ? static_cast<char>(ch) : '?';
  }
  return text;
}

}  // namespace paxlnk::e2e
