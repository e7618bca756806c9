#pragma once

#include <string>

#include "e2e/job_shell.h"
#include "ui/virtual_terminal.h"

namespace paxlnk::e2e {

// What the job shell's terminal (80 x 25 unless told another size) shows after everything the
// program wrote so far.
inline testing::VirtualTerminal screenOf(const JobShell& shell, int rows = 25, int columns = 80) {
  testing::VirtualTerminal shown(rows, columns, testing::TerminalEncoding::SevenBit);
  shown.feed(shell.output());
  return shown;
}

// Row `row` of it as text (its first `columns`), '?' for a character outside ASCII.
inline std::string rowText(const testing::VirtualTerminal& shown, int row, int columns = 80) {
  std::string text;
  for (int column = 0; column < columns; ++column) {
    const char32_t ch = shown.cell(row, column).ch;
    text += ch < 0x80 ? static_cast<char>(ch) : '?';
  }
  return text;
}

}  // namespace paxlnk::e2e
