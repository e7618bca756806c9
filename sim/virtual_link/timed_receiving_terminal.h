#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "protocol/packets.h"
#include "sim/virtual_link/terminal.h"
#include "sim/virtual_link/virtual_clock.h"

namespace paxlnk::sim {

// The terminal's side of a TRANSMIT as a terminal really behaves, in virtual time, for the
// collisions of both sides' timers: it reads by counting bytes (the sizing packet, then data
// packets of record length + 5), each read under its own ten-second countdown in whole ticks;
// a read whose first byte is EOT is the termination; a read that runs out is refused. Before
// it answers it drops whatever else has come, unless it answers at once, and its next read
// begins with what it still holds. After ten refusals in a row it gives up; after the
// termination it stays and answers every EOT it reads with ACK, as paxterm does.
//
// Faults are placed by position: bytes of the computer's stream (counted from 0 over the whole
// run, as they arrive) dropped, damaged or followed by a stray byte; answers (counted from 0)
// dropped or damaged.
class TimedReceivingTerminal final : public Terminal {
 public:
  struct Faults {
    std::vector<std::size_t> dropped;   // bytes from the computer that never arrive
    std::vector<std::size_t> damaged;   // bytes from the computer that arrive with bits flipped
    std::vector<std::size_t> followed;  // bytes from the computer with a stray byte behind them
    // bytes from the computer damaged into a given value (an SOH into 0x04, say)
    std::vector<std::pair<std::size_t, unsigned char>> replaced;
    std::vector<std::size_t> answersDropped;
    std::vector<std::size_t> answersDamaged;
    // answers that come this much later than the terminal's reply delay
    std::vector<std::pair<std::size_t, Micros>> answersLate;
  };

  TimedReceivingTerminal() = default;
  // Drops nothing before it answers (a terminal that does not purge its input).
  void answerAtOnce(bool atOnce) { answerAtOnce_ = atOnce; }
  // Its reads run out this much later (earlier, when negative) than their countdown says: the
  // two sides' timers never agree to the microsecond.
  void setTimerSkew(Micros skew) { skew_ = skew; }
  // How long after a read ends it answers.
  void setReplyDelay(Micros delay) { replyDelay_ = delay; }
  void setFaults(Faults faults) { faults_ = std::move(faults); }

  // Says it is ready (NAK) at `at` and begins to read.
  void ready(VirtualLink& link, Micros at);

  void fromComputer(VirtualLink& link, unsigned char byte) override;

  // The records it accepted, in order (a repeat is not stored twice).
  const std::vector<Bytes>& records() const { return records_; }
  bool terminated() const { return terminated_; }
  bool gaveUp() const { return gaveUp_; }
  // Bytes it answered with, in order.
  const Bytes& answers() const { return answers_; }

 private:
  enum class Stage { Handshake, Sizing, Data, Done, GivenUp };

  void beginRead(VirtualLink& link);
  // Ends the read in progress if what it holds completes it.
  void tryToComplete(VirtualLink& link);
  void readRanOut(VirtualLink& link, long generation);
  void finishRead(VirtualLink& link, Bytes unit, bool complete);
  void answer(VirtualLink& link, int reply);
  void linger(VirtualLink& link);
  std::size_t readLength() const;

  bool answerAtOnce_ = false;
  Micros skew_ = 0;
  Micros replyDelay_ = 200;
  Faults faults_;

  Stage stage_ = Stage::Handshake;
  Bytes held_;            // arrived, not yet taken by a read
  bool reading_ = false;  // a read is in progress (not waiting to answer)
  long generation_ = 0;   // of the read in progress: a countdown of an earlier one is ignored
  std::size_t fromComputer_ = 0;
  std::size_t answerCount_ = 0;
  int refusalsInARow_ = 0;
  long recordLength_ = 0;
  int expected_ = 1;
  std::vector<Bytes> records_;
  Bytes answers_;
  bool terminated_ = false;
  bool gaveUp_ = false;
};

}  // namespace paxlnk::sim
