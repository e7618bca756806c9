#pragma once

#include <string>

#include "base/keyboard.h"
#include "files/file_system.h"
#include "protocol/line_loss.h"
#include "protocol/line_trace.h"
#include "protocol/transfer_events.h"
#include "serial/serial_services.h"

namespace paxlnk {

// The port's receive and transmit queues, as the program opens it.
inline constexpr int kPortQueueSize = 4096;

// Everything a transfer runs on: the line's services, the keyboard, the files, the trace, and
// the one listener it tells what happens. The same protocol code runs against the real
// port and terminal, against a simulated link with virtual time in tests, and in paxterm.
struct Link {
  SerialServices& serial;
  Keyboard& keyboard;
  FileSystem& files;
  LineTrace& trace;
  TransferEvents& events;
  // Decides when the stages take the port's line for lost; none: as soon as the port says so.
  LineLoss* lineLoss = nullptr;
};

// Esc is the last key: the operator has abandoned the transfer.
inline bool escPressed(const Link& link) {
  return link.keyboard.lastKey() == kEscKey;
}

// What happened on the port's line besides its data (a network port's negotiation and its
// server's answers) since the last look, to the trace. Taken only for a trace that keeps it;
// a line device bounds what nobody takes.
inline void traceLineEvents(Link& link, int port) {
  if (!link.trace.on()) return;
  for (const std::string& event : link.serial.takeLineEvents(port)) link.trace.lineEvent(event);
}

// Before every wait of a transfer on `port` (-1: none): the listener shows what changed (the
// figures brought up to date, the screen drawn), the line's events go to the trace, and the
// trace writes out what it keeps.
inline void beforeWaiting(Link& link, int port) {
  link.events.beforeWait();
  traceLineEvents(link, port);
  link.trace.flushIfDue();
}

// After a polling pass that took nothing: block until the port (none: -1) or the keyboard has
// input or the next tick begins.
inline void idle(Link& link, int port) {
  beforeWaiting(link, port);
  link.serial.waitForActivity(port, link.keyboard.pollFd());
}

// The same for a loop whose only deadline is its countdown, `ticksLeft` ticks away: once a
// wait has passed quietly, the next may sleep towards it, up to about a second at a time (the
// port, the keyboard or a stop signal still end it at once), so a silent line costs a wake-up
// a second instead of one per tick.
inline void idleUntil(Link& link, int port, long ticksLeft) {
  beforeWaiting(link, port);
  link.serial.waitForActivityUpTo(port, link.keyboard.pollFd(), ticksLeft);
}

// The same for a deadline within the tick, `nanoseconds` on the clock of nanosecondsNow: an
// answer due within milliseconds is taken the moment it comes, and its absence seen as soon
// as it is overdue.
inline void idleUntilNanoseconds(Link& link, int port, std::int64_t nanoseconds) {
  beforeWaiting(link, port);
  link.serial.waitForActivityUntil(port, link.keyboard.pollFd(), nanoseconds);
}

// For a read whose packet is arriving: sleep through `byteTimes` of it at the line's pace
// (serial/paced_wait.h). Gives how many of those byte times it slept.
inline long idleWhileBytesArrive(Link& link, int port, long byteTimes) {
  beforeWaiting(link, port);
  return link.serial.sleepWhileBytesArrive(port, link.keyboard.pollFd(), byteTimes);
}

// The port reported its line gone (a read or write error, a hang-up): nothing more can come
// or leave, so no wait or attempt is worth making. A silent line is not a lost one. With a
// LineLoss, it decides (a station's may hold the transfer while the device comes back).
inline bool lineLost(Link& link, int port) {
  if (link.lineLoss != nullptr) return link.lineLoss->lineLost(port);
  return !link.serial.lineFailure(port).empty();
}

}  // namespace paxlnk
