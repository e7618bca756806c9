#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace paxlnk {

// How a port that offers itself tells a terminal's call from everything else on its line.
//
// A terminal set to receive calls with its NAK, and goes on calling (paxterm every two
// seconds, a terminal at least once a read of ten seconds) until a sizing packet comes. A
// terminal set to send never sends a NAK of its own: it answers the station's NAK with its
// sizing packet. A 0x15 in what a sending terminal sends is data: inside a sizing packet whose
// SOH was lost, say, with the packet's other bytes right before or after it. So:
//
// - A NAK is alone when it came by itself (nothing else in the same read of the line) on a
//   line that had been quiet for `quiet` before it and stays quiet for `quiet` after it: the
//   line's quiet (serial/line_rules.h), which no gap between two bytes of one packet lasts.
// - A first lone NAK is not yet a call: line noise can make a lone 0x15 once. The station
//   answers it with a NAK of its own at once, as a new offer (the probe). A sending terminal
//   answers that with its sizing packet; a terminal set to receive ignores it and calls again.
// - A second lone NAK, after the probe and within `confirm` of it, is the call. Any other byte
//   in between (the start of a sizing packet, a packet's remains) undoes the first: the line
//   carries something other than calls.
//
// The station's own NAKs never come back on its line, so they are never taken for a call; a
// receiving terminal ignores them. Times are nanoseconds on the line's clock.
class CallWatch {
 public:
  enum class Step {
    None,   // nothing to do
    Probe,  // a first lone NAK: the station sends its NAK now, and tells probed()
    Call,   // a terminal set to receive has called
  };

  CallWatch(std::int64_t quiet, std::int64_t confirm) : quiet_(quiet), confirm_(confirm) {}

  // The queues were emptied at `now`: nothing is known of the line before, so it counts as
  // busy up to then.
  void restart(std::int64_t now);
  // `bytes` were taken at `now`, all those that had come (one pass over the queue).
  Step bytesCame(std::string_view bytes, std::int64_t now);
  // Nothing came up to `now`.
  Step nothingCame(std::int64_t now);
  // When nothingCame() has something to decide next (a NAK's quiet after it ends); empty
  // while nothing waits to be decided.
  std::optional<std::int64_t> nextDecision() const;
  // The station's NAK went out at `now`, as Probe asked.
  void probed(std::int64_t now) { probedAt_ = now; }

 private:
  // The NAK that came at `at` has turned out alone.
  Step alone(std::int64_t at);

  std::int64_t quiet_;
  std::int64_t confirm_;
  std::int64_t lastByteAt_ = 0;
  std::optional<std::int64_t> nakAt_;     // a NAK that came by itself; its quiet after it runs
  std::optional<std::int64_t> firstAt_;   // the first lone NAK
  std::optional<std::int64_t> probedAt_;  // the probe that answered it
};

}  // namespace paxlnk
