/*
 * Steps through a fixed list of transmissions, with current_ as the shared position. The
 * computer's NAK and ACK bytes drive it through fromComputer(), and send() puts the current entry
 * on the line and, if a resend time is set, schedules a check for silence.
 */
#include "sim/virtual_link/sending_terminal.h"

#include "protocol/control_bytes.h"
#include "protocol/timing.h"
#include "sim/virtual_link/virtual_link.h"

namespace paxlnk::sim {

// sendCounts_ is sized from the member, which is declared first; the parameter has been moved from
// by then.
SendingTerminal::SendingTerminal(std::vector<Bytes> transmissions)
    : transmissions_(std::move(transmissions)), sendCounts_(transmissions_.size(), 0) {}

SendingTerminal SendingTerminal::forRecords(const std::string& name, long recordLength,
                                            const std::vector<Bytes>& records) {
  return forRecords(name, recordLength, static_cast<long>(records.size()), records);
}

SendingTerminal SendingTerminal::forRecords(const std::string& name, long recordLength,
                                            long recordCount, const std::vector<Bytes>& records) {
  std::vector<Bytes> transmissions{sizingPacket(recordLength, recordCount, name)};
  int number = 1;
  for (const Bytes& record : records) {
    transmissions.push_back(dataPacket(number, record));
    number = nextPacketNumber(number);
  }
  transmissions.push_back(kTermination);
  return SendingTerminal(std::move(transmissions));
}

void SendingTerminal::fromComputer(VirtualLink& link, unsigned char byte) {
  if (finished_ || gaveUp_) return;
  if (byte == NAK) {
    ++naks_;
    started_ = true;
    send(link);
  } else if (byte == ACK && started_) {
    // After the last ACK current_ is past the end, so finished_ must stop any further send().
    if (++current_ == transmissions_.size()) {
      finished_ = true;
      return;
    }
    send(link);
  }
}

void SendingTerminal::send(VirtualLink& link) {
  const Bytes& bytes = transmissions_[current_];
  const int attempt = sendCounts_[current_]++;
  const Bytes sent = mangler_ ? mangler_(current_, attempt, bytes) : bytes;
  link.terminalSends(sent, link.now() + replyDelay_);
  const long mine = ++sends_;
  if (resendAfter_ <= 0) return;
  // Silence counts from the last byte's departure: a delay of 1000, 133 bytes and a byte time of
  // 1000 give now + 134000.
  const Micros left = link.now() + replyDelay_ + static_cast<Micros>(sent.size()) * link.byteTime();
  link.at(left + resendAfter_, [this, mine](VirtualLink& line) {
    if (mine != sends_ || finished_ || gaveUp_) return;
    if (sendCounts_[current_] >= kAttempts) {
      gaveUp_ = true;
      return;
    }
    send(line);
  });
}

}  // namespace paxlnk::sim
