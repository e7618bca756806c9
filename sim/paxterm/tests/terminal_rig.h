#pragma once

#include <memory>
#include <thread>

#include "sim/paxterm/line_services.h"
#include "sim/paxterm/paced_line.h"
#include "sim/paxterm/terminal_link.h"
#include "sim/paxterm/tests/socket_line.h"

namespace paxlnk::testing {

// paxterm's side of a socket line, built as paxterm builds it; the test is the computer.
struct TerminalRig {
  explicit TerminalRig(FaultRates faults = {})
      : line(socket, 0, FaultInjector(faults, 1, 0), FaultInjector(faults, 1, 1), nullptr),
        services(line, 19200),
        terminal(services) {}

  SocketLine socket;
  PacedLine line;
  LineServices services;
  TerminalLink terminal;
};

// Runs `body` on its own thread and joins it when it goes out of scope.
class Background {
 public:
  template <typename Body>
  explicit Background(Body body) : thread_(std::move(body)) {}
  ~Background() { thread_.join(); }

 private:
  std::thread thread_;
};

}  // namespace paxlnk::testing
