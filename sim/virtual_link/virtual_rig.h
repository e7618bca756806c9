#pragma once

#include <string>

#include "protocol/link.h"
#include "sim/virtual_link/faulty_file_system.h"
#include "sim/virtual_link/scripted_keyboard.h"
#include "sim/virtual_link/virtual_clock.h"
#include "sim/virtual_link/virtual_link.h"
#include "ui/console.h"
#include "ui/progress_bar.h"
#include "ui/transfer_screen.h"

namespace paxlnk::sim {

// Everything one simulated transfer runs on, wired together: the virtual clock and link
// (port 0 open at 19200 bit/s with 4096-byte queues), a scripted keyboard, the screen model,
// the in-memory file system and the error log. `link` is what the protocol takes.
struct VirtualRig {
  VirtualRig();
  VirtualRig(const VirtualRig&) = delete;
  VirtualRig& operator=(const VirtualRig&) = delete;

  // The 30 characters of the status line, trailing blanks removed.
  std::string status() const;
  // One screen row, trailing blanks removed.
  std::string row(int row) const;
  // `length` cells of a row from `column`, as they stand.
  std::string text(int row, int column, int length) const;

  VirtualClock clock;
  VirtualLink serial{clock};
  ScriptedKeyboard keyboard{clock};
  Console console;
  TransferScreen screen{console};
  ProgressBar progress{console};
  FaultyFileSystem files;
  ErrorLog errors;
  TransferFigures figures{serial, screen};
  Link link{serial, console, keyboard, screen, progress, files, errors, figures};
};

}  // namespace paxlnk::sim
