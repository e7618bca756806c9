#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "protocol/link.h"
#include "protocol/packets.h"
#include "protocol/transfer_outcome.h"
#include "sim/paxterm/paced_line.h"
#include "sim/paxterm/terminal_link.h"
#include "sim/paxterm/transfer_stats.h"

namespace paxlnk {

// What the terminal sends: the sizing packet's fields and the records.
struct SendPlan {
  Bytes name;
  long recordLength = 0;
  long announcedCount = 0;     // the record count in the sizing packet
  std::vector<Bytes> records;  // each exactly recordLength bytes
  long silentAfter = -1;       // packets sent before the terminal goes silent; -1: never
  long replugAfter = -1;       // packets sent before the line is pulled and plugged in again
  std::chrono::milliseconds replugGap{1000};
};

// The terminal that sends (the computer runs RECEIVE): wait for the computer's NAK, then the
// sizing packet, one data packet per record and the termination, each with the protocol's
// acknowledged send (up to ten attempts; NAK or ten seconds of silence asks for another).
class SendSession {
 public:
  SendSession(PacedLine& line, TerminalLink& terminal, SendPlan plan)
      : line_(line), link_(terminal.link()), sink_(terminal.sink()), plan_(std::move(plan)) {}

  // True when the computer acknowledged the termination.
  bool run();

  const std::string& failure() const { return failure_; }
  const TransferStats& stats() const { return stats_; }

 private:
  bool awaitNak();
  // `dataStage`: a data packet or the EOT, whose retries PAXLNK's panel counts.
  bool sendPacket(std::string_view packet, bool dataStage);
  bool fail(std::string why);

  PacedLine& line_;
  Link& link_;
  const TerminalSink& sink_;
  SendPlan plan_;
  long packetsSent_ = 0;
  bool silent_ = false;
  TransferStats stats_;
  std::string failure_;
  TransferOutcome attempts_;  // how the computer answered the packets' attempts
};

}  // namespace paxlnk
