#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "protocol/link.h"
#include "protocol/packets.h"
#include "protocol/received_file.h"
#include "protocol/transfer_outcome.h"

namespace paxlnk {

// What the sizing and data stages of a receive share.
struct ReceiveState {
  Bytes fileName;  // 12 bytes as received, NUL bytes included
  std::int16_t recordLength = 0;
  int expectedPacket = 1;  // the number the next new data packet must carry
  std::int32_t recordsToGo = 0;
  std::int32_t recordsAnnounced = 0;  // the sizing packet's count
  TransferOutcome outcome;
};

// The computer takes a file from the terminal: handshake, sizing packet, data packets
// until EOT; every good record is appended to the received file with CR LF, which
// `placement` keeps apart until it puts it in place (RECEIVE's: beside NAME, renamed over it).
class ReceiveTransfer {
 public:
  explicit ReceiveTransfer(Link& link,
                           ReceivedFilePlacement& placement = placementInCurrentDirectory())
      : link_(link), placement_(placement) {}

  // Draws the screen and runs the stages. Empty when the port gave no speed for the screen
  // (it is not open); otherwise true for a completed transfer.
  std::optional<bool> PIT_RECV(int port);
  // The sizing and data stages, for a transfer whose handshake is done and whose sizing
  // packet's SOH has been taken (as R_HANDSHAK leaves it; a station offers itself its own
  // way). `sized`, when given, is told once the sizing packet is accepted, before the data
  // stage begins. True for a completed transfer.
  bool receiveAfterHandshake(int port, const std::function<void()>& sized = {});
  // Handshake: sends NAK and gives the terminal ten seconds to start, up to ten times.
  bool R_HANDSHAK(int port);
  // Sizing packet: takes the file name, record length and count, NAKs a bad one up to ten times.
  bool R_SIZEPACK(int port);
  // Data stage: ACKs each good record into the received file until the terminal's EOT.
  bool R_TRANSMIT(int port);

  const ReceiveState& state() const { return state_; }

 private:
  // The stage failed: its status shown, and why kept in the outcome. Always false.
  bool failed(const char* status);

  Link& link_;
  ReceivedFilePlacement& placement_;
  ReceiveState state_;
};

}  // namespace paxlnk
