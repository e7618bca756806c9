#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>

#include "sim/port_hardware.h"

namespace paxlnk {

// How the computer's serial port hands the bytes that reach it from the terminal to the
// computer's side.
struct LineModel {
  enum class Kind {
    Packet,   // a burst in one piece, once its last byte is in: a pseudo-terminal's way
    Byte,     // each byte on its own, as it comes in: a UART without a FIFO
    Fifo,     // `fifoBytes` at a time, the rest after 4 byte times of quiet: a 16550
    Adapter,  // held until 62 wait or the latency timer runs out: an FTDI USB adapter
  };
  Kind kind = Kind::Packet;
  std::size_t fifoBytes = 0;             // Fifo: the receive FIFO's trigger level
  std::chrono::milliseconds latency{0};  // Adapter: its latency timer
};

// The time `bytes` take on a line of `baud` bit/s (start bit, 8 data bits, stop bit each),
// from the count in one step so that long runs carry no summed rounding. Zero for baud 0.
std::chrono::steady_clock::duration lineTime(long baud, std::size_t bytes);

// The computer's port under one line model, in the model's own time: bytes come in from the
// wire, and the port says when it hands over how many of them. It does no I/O and reads no
// clock, so the same rules drive paxterm's line and the benchmark's floor loop.
class PortDelivery {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  struct Handover {
    std::size_t bytes;
    TimePoint at;
    bool operator==(const Handover&) const = default;
  };

  // `lineStart`: when the port began to run (an adapter's latency timer counts from there).
  PortDelivery(LineModel model, long baud, TimePoint lineStart);

  // `count` bytes come in back to back on the wire from `start`: the i-th (from 0) is in at
  // start + (i + 1) byte times. Bursts come in the order they went on the wire.
  void arrive(TimePoint start, std::size_t count);

  // The next handover of the bytes waiting, as it falls if no more bytes come in before it;
  // none while nothing waits. Once its time has passed it is final.
  std::optional<Handover> next() const;
  // The port handed `next()` over.
  void handOver(const Handover& handover);
  // Forgets the bytes waiting (the terminal's queue was flushed).
  void discardWaiting();

  std::size_t waiting() const { return waiting_; }
  // When the port last handed bytes over: nothing that comes in later can be in at an earlier
  // time.
  TimePoint lastHandover() const { return lastHandover_; }
  const LineModel& model() const { return model_; }

 private:
  // Bytes of one burst still waiting: the i-th of the burst is in at start + (i + 1) byte
  // times, for i from `first` to first + count - 1.
  struct Run {
    TimePoint start;
    std::size_t first;
    std::size_t count;
  };

  // When the waiting byte `index` (from 0, the oldest) is in.
  TimePoint inAt(std::size_t index) const;
  // How many waiting bytes are in by `when`.
  std::size_t inBy(TimePoint when) const;
  // A 16550's next handover: at its trigger level, or once no byte has come for 4 byte times.
  Handover fifoHandover() const;
  // The adapter's first latency timeout at or after `when`: the timer restarts each time the
  // adapter sends to the computer, and a timeout sends (its status, with or without data).
  TimePoint adapterTimeoutFrom(TimePoint when) const;

  LineModel model_;
  long baud_;
  std::deque<Run> runs_;
  std::size_t waiting_ = 0;
  TimePoint lastHandover_;
  TimePoint adapterLastSent_;
};

}  // namespace paxlnk
