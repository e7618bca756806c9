#include "protocol/receive_transfer.h"

#include <cstdint>
#include <memory>

#include "protocol/control_bytes.h"
#include "protocol/control_reply.h"
#include "protocol/data_packet_check.h"
#include "protocol/end_of_transfer.h"
#include "protocol/error_log.h"
#include "protocol/received_file.h"
#include "protocol/resync.h"
#include "protocol/sizing_packet_check.h"
#include "protocol/timed_reception.h"
#include "protocol/timing.h"
#include "protocol/trace_descriptions.h"
#include "serial/line_rules.h"

namespace paxlnk {
namespace {

constexpr int kSizingReadLength = kSizingPacketLength - 1;  // the handshake took the SOH

// A sizing packet that the terminal sends again after a NAK arrives with its SOH: the 132
// bytes read then begin 01 00 FF, and its last byte is still on the way.
bool isResentSizingPacket(std::string_view read) {
  return byteAt(read, 0) == SOH && byteAt(read, 1) == 0x00 && byteAt(read, 2) == 0xFF;
}

// Drops the SOH and reads the resent packet's last byte, the packet begun: a byte of it lost,
// the read stalls once the line has been quiet for `stallTicks`, and `read` then holds what
// came of the packet after its SOH. That byte may be an EOT, which a one-byte read reports as
// EotFirst; what counts is that it came.
ReadOutcome completeResentSizingPacket(Link& link, int port, Bytes& read, long stallTicks) {
  Bytes last;
  const ReadOutcome outcome =
      BUFF2STRIN(link, port, last, 1, kNoStopByte, kReadSeconds, stallTicks, true);
  read.erase(0, 1);
  read += last;
  return last.size() == 1 ? ReadOutcome::LengthReached : outcome;
}

// Whether the line is known to be quiet already when a packet is refused: a read that
// stalled ended because nothing more came for the line's quiet.
enum class LineAfterRead { MayStillCarryIt, Quiet };

LineAfterRead lineAfter(ReadOutcome outcome) {
  return outcome == ReadOutcome::Stalled ? LineAfterRead::Quiet : LineAfterRead::MayStillCarryIt;
}

// A refused packet has to come again, and the status says why; after Esc nothing is asked for
// any more.
void tellRefused(Link& link, std::string_view status) {
  if (escPressed(link)) {
    link.events.status(status);
  } else {
    link.events.retry(status);
  }
}

// A bad packet is answered with NAK once what is left of it has been discarded; the status
// text comes first (as every data-stage NAK and most sizing-stage NAKs are written).
void refuse(Link& link, int port, std::string_view status, TransferOutcome& outcome,
            bool cameBack = true, LineAfterRead line = LineAfterRead::MayStillCarryIt) {
  outcome.attemptFailed(status, cameBack);
  if (line == LineAfterRead::MayStillCarryIt) discardUntilQuiet(link, port);
  tellRefused(link, status);
  sendControlByte(link, port, NAK);
}

// What a packet read was taken as, for the trace.
template <typename Describe>
void taken(Link& link, std::string_view bytes, Describe&& describe) {
  traceBytes(link.trace, LineDirection::Received, bytes, describe);
}

// Records to go is a 32-bit count that may go below zero; it wraps instead of overflowing.
std::int32_t oneLess(std::int32_t count) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(count) - 1u);
}

}  // namespace

std::optional<bool> ReceiveTransfer::PIT_RECV(int port) {
  const std::optional<long> speed = link_.serial.SWGETBAUD(port);
  link_.events.transferBegins(TransferDirection::Receive, port, speed);
  if (!speed) return std::nullopt;  // the port is not open; the caller reports it
  link_.events.status("Handshake");
  state_.outcome.startStage(TransferStage::Handshake);
  if (!R_HANDSHAK(port)) return failed("Failed in Hand Shake");
  return receiveAfterHandshake(port);
}

bool ReceiveTransfer::receiveAfterHandshake(int port, const std::function<void()>& sized) {
  TransferEvents& events = link_.events;
  TransferOutcome& outcome = state_.outcome;
  events.status("Packet Sizing");
  outcome.startStage(TransferStage::PacketSizing);
  if (!R_SIZEPACK(port)) return failed("Failed in Packet Sizing");
  if (sized) sized();
  events.status("Normal Receive");
  outcome.startStage(TransferStage::DataTransfer);
  if (!R_TRANSMIT(port)) return failed("Failed in Data Transfer");
  events.status("Success");
  return true;
}

bool ReceiveTransfer::failed(const char* status) {
  link_.events.status(status);
  state_.outcome.stageFailed(escPressed(link_));
  return false;
}

bool ReceiveTransfer::R_HANDSHAK(int port) {
  SerialServices& serial = link_.serial;
  int attempts = 0;
  ReadOutcome outcome = ReadOutcome::TimedOut;
  serial.SWFLUSHTX(port);
  serial.SWFLUSHRX(port);
  beforeWaiting(link_, port);  // "Handshake" shows during the pause
  serial.SWWAIT(kHandshakePauseTicks);
  Bytes read;
  while (attempts < kAttempts) {
    ++attempts;
    sendControlByte(link_, port, NAK);
    outcome = BUFF2STRIN(link_, port, read, kHandshakeReadLength, SOH, kReadSeconds);
    traceReadUpTo(link_, read, outcome, SOH, "the sizing packet begins", kReadSeconds);
    if (outcome == ReadOutcome::StopByteSeen || outcome == ReadOutcome::Cancelled ||
        outcome == ReadOutcome::LineLost)
      break;
    state_.outcome.attemptFailed("no SOH in what came", anythingCame(outcome, read));
  }
  // The bytes read are dropped, the SOH included: it was the sizing packet's first byte.
  return outcome == ReadOutcome::StopByteSeen;
}

bool ReceiveTransfer::R_SIZEPACK(int port) {
  bool result = false;
  int attempts = 0;
  Bytes read;
  read.reserve(kSizingReadLength);
  const long stall = quietTicks(link_.serial.lineTiming(port));
  while (attempts < kAttempts) {
    ++attempts;
    // The first read takes up the packet whose SOH the handshake took.
    ReadOutcome outcome = BUFF2STRIN(link_, port, read, kSizingReadLength, kNoStopByte,
                                     kReadSeconds, stall, attempts == 1);
    if (outcome == ReadOutcome::LengthReached && isResentSizingPacket(read)) {
      outcome = completeResentSizingPacket(link_, port, read, stall);
    }
    if (outcome == ReadOutcome::LineLost) break;
    const CheckedSizingPacket checked =
        checkSizingPacket(read, outcome == ReadOutcome::LengthReached);
    switch (checked.kind) {
      case SizingPacketKind::WrongLength:
        taken(link_, read, [&] {
          return "sizing packet, wrong length: " +
                 shortReadText(read.size(), kSizingReadLength, outcome, kReadSeconds);
        });
        // Here the NAK goes out before the status text.
        state_.outcome.attemptFailed("Packet wrong length", anythingCame(outcome, read));
        if (lineAfter(outcome) == LineAfterRead::MayStillCarryIt) discardUntilQuiet(link_, port);
        sendControlByte(link_, port, NAK);
        tellRefused(link_, "Packet wrong length");
        continue;
      case SizingPacketKind::WrongNumber:
        taken(link_, read, [] { return "sizing packet, packet number wrong"; });
        refuse(link_, port, "Packet count was wrong", state_.outcome);
        continue;
      case SizingPacketKind::BadCrc:
        taken(link_, read,
              [&] { return "sizing packet: " + sizingFieldsText(checked.block) + ", CRC bad"; });
        refuse(link_, port, "Bad CRC", state_.outcome);
        continue;
      case SizingPacketKind::Good:
        break;
    }
    taken(link_, read,
          [&] { return "sizing packet: " + sizingFieldsText(checked.block) + ", CRC good"; });
    SizingInfo sizing = parseSizingBlock(checked.block);
    state_.recordLength = sizing.recordLength;
    state_.recordsToGo = sizing.recordCount;
    state_.recordsAnnounced = sizing.recordCount;
    state_.fileName = std::move(sizing.fileName);
    state_.expectedPacket = 1;
    link_.events.fileKnown(state_.fileName, state_.recordLength, state_.recordsToGo);
    result = true;
    sendControlByte(link_, port, ACK);
    break;
  }
  return result;
}

bool ReceiveTransfer::R_TRANSMIT(int port) {
  bool result = false;
  int attempts = 0;
  // Nothing is acknowledged when there is no file to keep it in: the terminal would take
  // the ACKs as a promise and may delete its copy.
  std::unique_ptr<ReceivedFile> file =
      ReceivedFile::create(link_, state_.fileName, state_.outcome, placement_);
  if (!file) {
    state_.outcome.fileFailed("the received file could not be created");
    return false;
  }
  DataStage stage(link_.events, state_.recordsToGo);

  const int recordLength = state_.recordLength;
  const int packetLength = recordLength + kDataPacketOverhead;
  Bytes packet;
  Bytes line;  // the record and CR LF, written in one append
  if (packetLength > 0) packet.reserve(static_cast<std::size_t>(packetLength));
  if (recordLength >= 0) line.reserve(static_cast<std::size_t>(recordLength) + 2);

  const long stall = quietTicks(link_.serial.lineTiming(port));
  while (attempts < kAttempts) {
    ++attempts;
    const ReadOutcome outcome =
        BUFF2STRIN(link_, port, packet, packetLength, kNoStopByte, kReadSeconds, stall);
    if (outcome == ReadOutcome::LineLost) break;
    if (outcome == ReadOutcome::EotFirst) taken(link_, packet, [] { return "EOT"; });
    if (outcome == ReadOutcome::EotFirst && !isEndOfTransfer(link_, port)) {
      refuse(link_, port, "Packet did not start with SOH", state_.outcome);
      continue;
    }
    if (outcome == ReadOutcome::EotFirst) {
      // The terminal may delete its copy once it sees this ACK: the records are in the
      // received file, on stable storage, first.
      if (!file->keep()) {
        discardUntilQuiet(link_, port);
        sendControlByte(link_, port, NAK);
        break;
      }
      sendControlByte(link_, port, ACK);
      result = true;
      if (state_.outcome.records != state_.recordsAnnounced) {
        logError(link_.events,
                 std::to_string(state_.outcome.records) +
                     " records were received; the terminal announced " +
                     std::to_string(state_.recordsAnnounced),
                 "");
      }
      break;
    }
    const CheckedDataPacket checked =
        checkDataPacket(packet, outcome == ReadOutcome::LengthReached, state_.expectedPacket);
    taken(link_, packet, [&] {
      return receivedDataPacketText(packet, checked.kind, state_.expectedPacket, packet.size(),
                                    packetLength, outcome, kReadSeconds);
    });
    switch (checked.kind) {
      case DataPacketKind::WrongLength:
        refuse(link_, port, "Packet wrong length", state_.outcome, anythingCame(outcome, packet),
               lineAfter(outcome));
        continue;
      case DataPacketKind::NoSoh:
        refuse(link_, port, "Packet did not start with SOH", state_.outcome);
        continue;
      case DataPacketKind::Repeat:  // acknowledged again, nothing stored
        state_.outcome.attemptFailed("Got same packet twice", true);
        link_.events.status("Got same packet twice");
        sendControlByte(link_, port, ACK);
        continue;
      case DataPacketKind::WrongNumber:
        refuse(link_, port, "Packet Count was wrong", state_.outcome);
        continue;
      case DataPacketKind::BadCrc:
        refuse(link_, port, "Bad CRC", state_.outcome);
        continue;
      case DataPacketKind::Good:
        break;
    }
    line.assign(checked.record);
    line += "\r\n";
    if (!file->append(line)) {
      // The record is not kept, so it is not acknowledged; the records before it stay.
      discardUntilQuiet(link_, port);
      sendControlByte(link_, port, NAK);
      break;
    }
    link_.events.status("Normal Receive");
    sendControlByte(link_, port, ACK);
    state_.recordsToGo = oneLess(state_.recordsToGo);
    link_.events.recordDone(state_.recordsToGo);
    state_.expectedPacket = nextPacketNumber(state_.expectedPacket);
    attempts = 0;
    state_.outcome.attemptsStartAgain();
  }
  file.reset();  // closed; an empty part file removed
  return result;
}

}  // namespace paxlnk
