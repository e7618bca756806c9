#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "protocol/data_packet_check.h"
#include "protocol/link.h"
#include "protocol/timed_reception.h"

namespace paxlnk {

// The names a line trace gives what crossed the line.

// "ACK", "NAK", "EOT" or "SOH"; any other byte is "stray byte".
std::string_view controlByteName(int byte);

// A sizing block's fields: `record length 10, records 3, name "DATA.TXT"` (the name field up
// to its first NUL).
std::string sizingFieldsText(std::string_view block);

// A packet as its sender means it: the sizing packet with its fields, data packet N with its
// record length, the termination (four EOTs).
std::string sentPacketText(std::string_view packet);

// A data packet as its receiver took it (`kind`, from checkDataPacket): "data packet 5,
// record length 10, CRC good" (or CRC bad, a repeat, number wrong (6 expected)), "data packet,
// no SOH", or "data packet, wrong length: " and shortReadText of the `got` bytes the read took
// of the `wanted`, with its `outcome` and `seconds`.
std::string receivedDataPacketText(std::string_view packet, DataPacketKind kind, int expected,
                                   std::size_t got, long wanted, ReadOutcome outcome, int seconds);

// Bytes taken that belong to nothing (noise before a packet, bytes discarded unseen).
inline void traceStray(Link& link, std::string_view bytes, std::string_view why) {
  if (bytes.empty() || !link.trace.on()) return;
  link.trace.bytes(LineDirection::Received, bytes,
                   std::string(bytes.size() == 1 ? "stray byte" : "stray bytes") +
                       (why.empty() ? "" : ", ") + std::string(why));
}

// A read up to `stopByte` (the handshakes): the bytes before it are stray, the stop byte is
// `stopMeaning`; a read that ended otherwise is stray bytes, or nothing at all for `seconds`.
void traceReadUpTo(Link& link, std::string_view read, ReadOutcome outcome, int stopByte,
                   std::string_view stopMeaning, int seconds);

// "N of M bytes, then nothing for S s" and the like: how a packet read came up short.
std::string shortReadText(std::size_t got, long wanted, ReadOutcome outcome, int seconds);

}  // namespace paxlnk
