#pragma once

#include <string>
#include <vector>

#include "files/file_system.h"
#include "protocol/line_loss.h"
#include "protocol/line_trace.h"
#include "protocol/transfer_figures.h"
#include "serial/serial_services.h"
#include "ui/console.h"
#include "ui/keyboard.h"
#include "ui/progress_bar.h"
#include "ui/transfer_screen.h"

namespace paxlnk {

// The port's receive and transmit queues, as the program opens it.
inline constexpr int kPortQueueSize = 4096;

// Errors of the run (file or device and the OS reason), one line each, reported on stderr
// at exit once the terminal is back in its normal state. The lines hold their bytes as they
// came (a received name, an environment value, an OS text): they are shown safely once, where
// they are written (see shownSafely).
using ErrorLog = std::vector<std::string>;

// Everything a transfer runs on. The same protocol code runs against the real port and
// terminal, and against a simulated link with virtual time in tests.
struct Link {
  SerialServices& serial;
  Console& console;
  Keyboard& keyboard;
  TransferScreen& screen;
  ProgressBar& progress;
  FileSystem& files;
  ErrorLog& errors;
  TransferFigures& figures;
  LineTrace& trace;
  // Decides when the stages take the port's line for lost; none: as soon as the port says so.
  LineLoss* lineLoss = nullptr;
};

// After a polling pass that took nothing: show the screen (its figures brought up to date) and
// let the trace write out what it keeps, then block until the port or the keyboard has input
// or the next tick begins.
inline void idle(Link& link, int port) {
  link.figures.refreshIfDue();
  link.trace.flushIfDue();
  link.console.present();
  link.serial.waitForActivity(port, link.keyboard.pollFd());
}

// The same for a loop whose only deadline is its countdown, `ticksLeft` ticks away: once a
// wait has passed quietly, the next may sleep towards it, up to about a second at a time (the
// port, the keyboard or a stop signal still end it at once), so a silent line costs a wake-up
// a second instead of one per tick.
inline void idleUntil(Link& link, int port, long ticksLeft) {
  link.figures.refreshIfDue();
  link.trace.flushIfDue();
  link.console.present();
  link.serial.waitForActivityUpTo(port, link.keyboard.pollFd(), ticksLeft);
}

// For a read that has taken the start of a fixed-length packet and took nothing on its last
// pass: show the screen (and let the trace write), then sleep until the packet's `bytesToCome`
// remaining bytes can have arrived at the line's speed (the keyboard, the next tick or a stop
// signal end it sooner). Gives how many of those byte times it slept.
inline long idleWhileBytesArrive(Link& link, int port, long bytesToCome) {
  link.figures.refreshIfDue();
  link.trace.flushIfDue();
  link.console.present();
  return link.serial.sleepWhileBytesArrive(port, link.keyboard.pollFd(), bytesToCome);
}

// The port reported its line gone (a read or write error, a hang-up): nothing more can come
// or leave, so no wait or attempt is worth making. A silent line is not a lost one. With a
// LineLoss, it decides (a station's may hold the transfer while the device comes back).
inline bool lineLost(Link& link, int port) {
  if (link.lineLoss != nullptr) return link.lineLoss->lineLost(port);
  return !link.serial.lineFailure(port).empty();
}

}  // namespace paxlnk
