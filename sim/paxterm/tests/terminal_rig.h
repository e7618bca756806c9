#pragma once

#include <string>
#include <thread>
#include <utility>

#include "protocol/control_bytes.h"
#include "protocol/packets.h"
#include "sim/paxterm/paced_line.h"
#include "sim/paxterm/receive_session.h"
#include "sim/paxterm/send_session.h"
#include "sim/paxterm/terminal_link.h"
#include "sim/paxterm/terminal_port.h"
#include "sim/paxterm/tests/socket_line.h"
#include "sim/paxterm/transfer_stats.h"
#include "tests/support/line_bytes.h"

namespace paxlnk::testing {

// paxterm's side of a socket line, built as paxterm builds it; the test is the computer.
struct TerminalRig {
  explicit TerminalRig(FaultRates faults = {})
      : line(socket, 0, FaultInjector(faults, 1, 0), FaultInjector(faults, 1, 1), nullptr),
        services(line, 19200),
        terminal(services.serial()) {}

  SocketLine socket;
  PacedLine line;
  TerminalServices services;
  TerminalLink terminal;
};

// How a session on paxterm's side ended.
struct SessionOutcome {
  bool completed = false;
  std::string failure;
  TransferStats stats;
};

// Runs paxterm's send or receive session on the rig on its own thread while the test plays
// the computer; at the end of the scope waits for it, its outcome then in `outcome`.
class SessionInBackground {
 public:
  SessionInBackground(TerminalRig& rig, SendPlan plan, SessionOutcome& outcome)
      : thread_([&rig, &outcome, plan = std::move(plan)]() mutable {
          SendSession session(rig.line, rig.terminal, std::move(plan));
          finish(session, outcome);
        }) {}
  SessionInBackground(TerminalRig& rig, ReceivePlan plan, SessionOutcome& outcome)
      : thread_([&rig, &outcome, plan = std::move(plan)]() mutable {
          ReceiveSession session(rig.line, rig.terminal.link(), std::move(plan));
          finish(session, outcome);
        }) {}
  ~SessionInBackground() { thread_.join(); }
  SessionInBackground(const SessionInBackground&) = delete;
  SessionInBackground& operator=(const SessionInBackground&) = delete;

 private:
  template <typename Session>
  static void finish(Session& session, SessionOutcome& outcome) {
    outcome.completed = session.run();
    outcome.failure = session.failure();
    outcome.stats = session.stats();
  }

  std::thread thread_;
};

}  // namespace paxlnk::testing
