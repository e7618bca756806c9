#pragma once

#include <string>

#include "app/screen_listener.h"
#include "protocol/link.h"
#include "serial/port_services.h"
#include "sim/virtual_link/faulty_file_system.h"
#include "sim/virtual_link/scripted_keyboard.h"
#include "sim/virtual_link/virtual_clock.h"
#include "sim/virtual_link/virtual_link.h"
#include "support/watched_services.h"
#include "ui/console.h"

namespace paxlnk::sim {

// The rig's line trace: none until a test points it at one.
class TraceSlot final : public LineTrace {
 public:
  void attach(LineTrace& trace) { target_ = &trace; }

  bool on() const override { return target_->on(); }
  void bytes(LineDirection direction, std::string_view bytes, std::string_view takenAs) override {
    target_->bytes(direction, bytes, takenAs);
  }
  void status(std::string_view text) override { target_->status(text); }
  void key(std::string_view name) override { target_->key(name); }
  void lineEvent(std::string_view text) override { target_->lineEvent(text); }
  void flushIfDue() override { target_->flushIfDue(); }

 private:
  LineTrace* target_ = &LineTrace::none();
};

// Everything one simulated transfer runs on, wired together: the virtual clock and line, the
// real serial services over them (port 0 open at 19200 bit/s with 4096-byte queues), watched
// (`serial`, see WatchedServices), a scripted keyboard, the in-memory file system, the trace
// slot (see TraceSlot) and the program's sink: the screen model and the error log. `link` is
// what the protocol takes.
struct VirtualRig {
  VirtualRig();
  // The terminal leaves first: the port's closing hands nothing more to it.
  ~VirtualRig();
  VirtualRig(const VirtualRig&) = delete;
  VirtualRig& operator=(const VirtualRig&) = delete;

  // The 30 characters of the status line, trailing blanks removed.
  std::string status() const;
  // One screen row, trailing blanks removed.
  std::string row(int row) const;
  // `length` cells of a row from `column`, as they stand.
  std::string text(int row, int column, int length) const;

  VirtualClock clock;
  VirtualLink line{clock};
  ScriptedKeyboard keyboard{clock};
  PortServices services{line, line.lineClock()};
  testing::WatchedServices serial{services};
  Console console;
  FaultyFileSystem files;
  ErrorLog errors;
  TraceSlot trace;
  ScreenListener screen{console, serial, errors, &trace};
  Link link{serial, keyboard, files, trace, screen};
};

}  // namespace paxlnk::sim
