#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "protocol/packets.h"
#include "sim/virtual_link/terminal.h"
#include "sim/virtual_link/virtual_clock.h"

namespace paxlnk::sim {

// The terminal's side of a RECEIVE: it sends a file to the computer. The transmissions are,
// in order, the sizing packet (with its SOH), the data packets and the termination (four
// EOT). The first NAK from the computer starts the first; every ACK moves on to the next,
// every NAK sends the current one again; the ACK of the termination finishes. With a resend
// time, silence sends the current one again too.
class SendingTerminal final : public Terminal {
 public:
  // Changes what goes on the line: the transmission's index (0 the sizing packet, then the
  // data packets, the termination last), how many times it was sent before, and its bytes.
  // The bytes returned are sent instead (nothing at all when empty).
  using Mangler = std::function<Bytes(std::size_t index, int attempt, const Bytes& bytes)>;

  explicit SendingTerminal(std::vector<Bytes> transmissions);
  // The sizing packet for `name`, `recordLength` and `recordCount` (the number of records
  // when omitted), the records as data packets numbered 1, 2, ..., 255, 0, 1, ..., and the
  // termination.
  static SendingTerminal forRecords(const std::string& name, long recordLength,
                                    const std::vector<Bytes>& records);
  static SendingTerminal forRecords(const std::string& name, long recordLength, long recordCount,
                                    const std::vector<Bytes>& records);

  void setMangler(Mangler mangler) { mangler_ = std::move(mangler); }
  // How long the terminal takes to answer a byte from the computer.
  void setReplyDelay(Micros delay) { replyDelay_ = delay; }
  // Sends the current transmission again when no answer came this long after it left (a
  // terminal's ten-second wait), and gives up once it has been sent ten times; 0, the
  // default: waits for an answer however long it takes.
  void resendAfter(Micros silence) { resendAfter_ = silence; }

  void fromComputer(VirtualLink& link, unsigned char byte) override;

  bool finished() const { return finished_; }
  // Silence after its last attempt (resendAfter): it sends nothing more.
  bool gaveUp() const { return gaveUp_; }
  std::size_t current() const { return current_; }
  int naksSeen() const { return naks_; }
  const std::vector<Bytes>& transmissions() const { return transmissions_; }

 private:
  void send(VirtualLink& link);

  std::vector<Bytes> transmissions_;
  std::vector<int> sendCounts_;
  Mangler mangler_;
  Micros replyDelay_ = 1000;
  Micros resendAfter_ = 0;
  long sends_ = 0;  // transmissions sent so far: a resend timer of an earlier one is ignored
  std::size_t current_ = 0;
  bool started_ = false;
  bool finished_ = false;
  bool gaveUp_ = false;
  int naks_ = 0;
};

}  // namespace paxlnk::sim
