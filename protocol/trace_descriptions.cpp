/*
 * Turns packets and reads into the wording of the line trace, working from fixed byte positions: a
 * packet's number in its second byte, the sizing block from its fourth. The other functions only
 * return text; traceReadUpTo writes to the trace itself, splitting a handshake read into stray
 * bytes and the byte that ended it.
 */
#include "protocol/trace_descriptions.h"

#include "protocol/control_bytes.h"
#include "protocol/packets.h"
#include "protocol/timed_reception.h"

namespace paxlnk {

std::string_view controlByteName(int byte) {
  switch (byte) {
    case ACK:
      return "ACK";
    case NAK:
      return "NAK";
    case EOT:
      return "EOT";
    case SOH:
      return "SOH";
    default:
      return "stray byte";
  }
}

std::string sizingFieldsText(std::string_view block) {
  const SizingInfo info = parseSizingBlock(block);
  std::string_view name = block.substr(kFileNameOffset, kFileNameFieldLength);
  // A name that fills the whole field has no NUL: find then gives npos, and substr keeps all of
  // it.
  name = name.substr(0, name.find('\0'));
  return "record length " + std::to_string(info.recordLength) + ", records " +
         std::to_string(info.recordCount) + ", name " + quotedText(name);
}

std::string sentPacketText(std::string_view packet) {
  if (packet == kTermination) return "termination (EOT EOT EOT EOT)";
  // A data packet can have this length too, given a matching record length, so the second byte has
  // to be 0 as well.
  if (packet.size() == static_cast<std::size_t>(kSizingPacketLength) && packet[1] == 0) {
    return "sizing packet: " + sizingFieldsText(packet.substr(3, kSizingBlockLength));
  }
  // Keeps the unsigned subtraction below from wrapping to a huge record length; a packet of
  // exactly the overhead gives 0.
  if (packet.size() < static_cast<std::size_t>(kDataPacketOverhead)) return "packet";
  return "data packet " + std::to_string(static_cast<unsigned char>(packet[1])) +
         ", record length " + std::to_string(packet.size() - kDataPacketOverhead);
}

std::string receivedDataPacketText(std::string_view packet, DataPacketKind kind, int expected,
                                   std::size_t got, long wanted, ReadOutcome outcome, int seconds) {
  // Comes before packet[1] and the subtraction below, since a read that fell short may hold too
  // few bytes for either.
  if (kind == DataPacketKind::WrongLength) {
    return "data packet, wrong length: " + shortReadText(got, wanted, outcome, seconds);
  }
  if (kind == DataPacketKind::NoSoh) return "data packet, no SOH";
  std::string text = "data packet " + std::to_string(static_cast<unsigned char>(packet[1])) +
                     ", record length " + std::to_string(packet.size() - kDataPacketOverhead);
  switch (kind) {
    case DataPacketKind::Good:
      return text + ", CRC good";
    case DataPacketKind::BadCrc:
      return text + ", CRC bad";
    case DataPacketKind::Repeat:
      return text + ", a repeat";
    default:
      return text + ", number wrong (" + std::to_string(expected) + " expected)";
  }
}

void traceReadUpTo(Link& link, std::string_view read, ReadOutcome outcome, int stopByte,
                   std::string_view stopMeaning, int seconds) {
  if (!link.trace.on()) return;
  if (outcome == ReadOutcome::StopByteSeen) {
    // The stop byte is the last one read: three noise bytes and a NAK give one line for the three,
    // then one for the NAK.
    traceStray(link, read.substr(0, read.size() - 1), "");
    link.trace.bytes(LineDirection::Received, read.substr(read.size() - 1),
                     std::string(controlByteName(stopByte)) + ", " + std::string(stopMeaning));
  } else if (!read.empty()) {
    traceStray(link, read, "");
  } else if (outcome == ReadOutcome::TimedOut) {
    // An empty read ended by Esc or a lost line writes nothing.
    link.trace.bytes(LineDirection::Received, {}, "nothing for " + std::to_string(seconds) + " s");
  }
}

std::string shortReadText(std::size_t got, long wanted, ReadOutcome outcome, int seconds) {
  std::string text = std::to_string(got) + " of " + std::to_string(wanted) + " bytes";
  if (outcome == ReadOutcome::TimedOut)
    text += ", then nothing for " + std::to_string(seconds) + " s";
  if (outcome == ReadOutcome::Cancelled) text += ", then Esc";
  if (outcome == ReadOutcome::Stalled) text += ", then the line went quiet";
  return text;
}

}  // namespace paxlnk
