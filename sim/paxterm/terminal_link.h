#pragma once

#include "files/file_system.h"
#include "protocol/link.h"
#include "serial/serial_services.h"
#include "ui/console.h"
#include "ui/keyboard.h"
#include "ui/progress_bar.h"
#include "ui/transfer_screen.h"

namespace paxlnk {

// What the protocol code needs besides the line. The terminal has no operator at paxterm's
// side: its keyboard never has a key, and its screen is a model nobody looks at (the
// acknowledged send writes its retry texts there). Its figures run for the whole session, so
// that they count the retries of every packet.
class TerminalLink {
 public:
  explicit TerminalLink(SerialServices& serial, LineTrace& trace = LineTrace::none())
      : screen_(console_),
        progress_(console_),
        figures_(serial, screen_),
        link_{serial,  console_, keyboard_, screen_, progress_, posixFileSystem(),
              errors_, figures_, trace} {
    screen_.setStatusListener(&trace);
    figures_.start(0);
  }
  TerminalLink(const TerminalLink&) = delete;
  TerminalLink& operator=(const TerminalLink&) = delete;

  Link& link() { return link_; }

 private:
  class NoKeys final : public Keyboard {
    int nextPendingKey() override { return 0; }
  };

  Console console_;
  NoKeys keyboard_;
  TransferScreen screen_;
  ProgressBar progress_;
  ErrorLog errors_;
  TransferFigures figures_;
  Link link_;
};

}  // namespace paxlnk
