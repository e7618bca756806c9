#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "files/file_system.h"
#include "protocol/link.h"
#include "protocol/packets.h"
#include "protocol/timed_reception.h"
#include "sim/paxterm/paced_line.h"
#include "sim/paxterm/transfer_stats.h"

namespace paxlnk {

struct ReceivePlan {
  std::string dir = ".";      // where the received file is stored
  long silentAfter = -1;      // packets answered before the terminal goes silent; -1: never
  long nakFirst = 0;          // times each packet is refused before it is accepted
  bool answerAtOnce = false;  // answer without first dropping what else has come
  long replugAfter = -1;      // packets answered before the line is pulled and plugged in again
  std::chrono::milliseconds replugGap{1000};
};

// The terminal that receives (the computer runs TRANSMIT): NAK when ready, then the sizing
// packet and the data packets, each checked (length, SOH, packet number and complement,
// repeat, CRC) and answered with ACK or NAK, until the computer's EOT termination. Every
// accepted record is stored, followed by CR LF, in the announced file (base name only).
class ReceiveSession {
 public:
  ReceiveSession(PacedLine& line, Link& link, ReceivePlan plan)
      : line_(line), link_(link), plan_(std::move(plan)) {}

  // True when the termination arrived and every record is stored.
  bool run();

  const std::string& failure() const { return failure_; }
  const TransferStats& stats() const { return stats_; }
  const std::string& storedPath() const { return path_; }

 private:
  bool handshake();
  bool sizing();
  bool data();
  // Reads one packet of `length` bytes, SOH included (the handshake may have taken it).
  ReadOutcome readPacket(int length, Bytes& packet);
  // Answers the packet just read; stale bytes behind it are dropped first, so that the
  // computer's next packet starts a fresh read, unless the plan answers at once. Nothing is
  // sent once the terminal is silent.
  void answer(int reply);
  // Sends one control byte and traces it.
  void send(int control);
  // Traces the packet just read (what this read took, not an SOH the handshake took) with
  // what it was taken as.
  template <typename Describe>
  void taken(const Bytes& packet, Describe&& describe) {
    traceBytes(link_.trace, LineDirection::Received, std::string_view(packet).substr(readFrom_),
               describe);
  }
  bool silent() const;
  // Answers nothing more and stays on the line until the computer gives up.
  bool goSilent();
  // True while the current packet still has refusals to get (--nak-first).
  bool refuseThisTime();
  bool createFile(std::string_view nameField);
  bool store(std::string_view record);
  bool finish();
  bool fail(std::string why);

  PacedLine& line_;
  Link& link_;
  ReceivePlan plan_;
  bool sohTaken_ = false;
  std::size_t readFrom_ = 0;  // 1 when the packet's SOH came with the handshake
  long answers_ = 0;
  bool inDataStage_ = false;  // from the first data packet on
  long refusals_ = 0;
  int recordLength_ = 0;
  std::string path_;
  std::unique_ptr<WritableFile> file_;
  TransferStats stats_;
  std::string failure_;
};

}  // namespace paxlnk
