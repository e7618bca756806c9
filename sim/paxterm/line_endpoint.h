#pragma once

#include <string>

#include "sim/paxterm/wait_events.h"

namespace paxlnk {

// The descriptor paxterm's side of the line is read and written through: the master side of
// a pseudo-terminal or a serial device. Non-blocking, raw 8-bit bytes in both directions.
class LineEndpoint {
 public:
  virtual ~LineEndpoint() = default;

  virtual int fd() const = 0;
  // Blocks until the computer is on the line. False, with the reason, when that cannot be
  // told (the reason names the path and the OS error).
  virtual bool awaitComputer(WaitMask mask, std::string& error) = 0;
  // The line speed in bit/s that the computer's side can read back; 0 when there is none.
  virtual long speed() const = 0;
  // The speed in bit/s the descriptor's settings hold now, whoever set it; 0 when it cannot be
  // read. On a pseudo-terminal that is what the computer's side set (the pair has one set of
  // settings), or a server such as ser2net that opened the slave and took the speed over the
  // network: the proof that a speed asked from afar reached the line.
  virtual long speedInSettings() const = 0;
};

}  // namespace paxlnk
