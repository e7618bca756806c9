/*
 * Works out when a modelled serial port passes on the bytes a terminal has queued, and how many at
 * once. Bytes are held only as runs, each with a wire start time and a count, so the caller keeps
 * the data itself. arrive() adds a run, next() computes the earliest handover without changing
 * anything, and handOver() removes those bytes, after which next() must be asked again.
 */
#include "sim/paxterm/port_delivery.h"

#include <algorithm>

namespace paxlnk {

// Ten bits a byte: 96 bytes at 19200 baud take 960 / 19200 s = 50 ms.
std::chrono::steady_clock::duration lineTime(long baud, std::size_t bytes) {
  if (baud <= 0) return std::chrono::steady_clock::duration::zero();
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(static_cast<double>(bytes) * 10.0 / static_cast<double>(baud)));
}

PortDelivery::PortDelivery(LineModel model, long baud, TimePoint lineStart)
    : model_(model), baud_(baud), lastHandover_(lineStart), adapterLastSent_(lineStart) {
  if (model_.kind == LineModel::Kind::Fifo)
    model_.fifoBytes = std::max<std::size_t>(1, model_.fifoBytes);
  // adapterTimeoutFrom() divides by the latency, so it must not be zero.
  if (model_.kind == LineModel::Kind::Adapter) {
    model_.latency = std::max(model_.latency, std::chrono::milliseconds(1));
  }
}

void PortDelivery::arrive(TimePoint start, std::size_t count) {
  if (count == 0) return;
  runs_.push_back(Run{start, 0, count});
  waiting_ += count;
}

// Needs at least one run. `first` counts the bytes already taken from a run, so the rest keep
// their times: with 4 of 10 gone, index 0 is in 5 byte times after the start.
PortDelivery::TimePoint PortDelivery::inAt(std::size_t index) const {
  for (const Run& run : runs_) {
    if (index < run.count) return run.start + lineTime(baud_, run.first + index + 1);
    index -= run.count;
  }
  return runs_.back().start + lineTime(baud_, runs_.back().first + runs_.back().count);
}

std::size_t PortDelivery::inBy(TimePoint when) const {
  std::size_t count = 0;
  while (count < waiting_ && inAt(count) <= when) ++count;
  return count;
}

PortDelivery::TimePoint PortDelivery::adapterTimeoutFrom(TimePoint when) const {
  const auto period =
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(model_.latency);
  if (when <= adapterLastSent_) return adapterLastSent_ + period;
  // Rounds up to a whole period: with 16 ms, 20 ms after the last handover gives 32 ms, and
  // exactly 32 stays 32.
  auto periods =
      (when - adapterLastSent_ + period - std::chrono::steady_clock::duration(1)) / period;
  return adapterLastSent_ + periods * period;
}

PortDelivery::Handover PortDelivery::fifoHandover() const {
  // The FIFO fills byte by byte until it reaches its trigger level or stays quiet too long.
  const std::size_t fill = std::min(waiting_, model_.fifoBytes);
  for (std::size_t held = 1; held < fill; ++held) {
    TimePoint quietEnd = inAt(held - 1) + lineTime(baud_, kFifoQuietBytes);
    // A byte due exactly when the quiet time ends is left for the next handover.
    if (inAt(held) >= quietEnd) return Handover{held, quietEnd};
  }
  if (fill == model_.fifoBytes) return Handover{fill, inAt(fill - 1)};
  return Handover{fill, inAt(fill - 1) + lineTime(baud_, kFifoQuietBytes)};
}

std::optional<PortDelivery::Handover> PortDelivery::next() const {
  if (waiting_ == 0) return std::nullopt;
  switch (model_.kind) {
    case LineModel::Kind::Packet:
      return Handover{waiting_, inAt(waiting_ - 1)};
    case LineModel::Kind::Byte:
      return Handover{1, inAt(0)};
    case LineModel::Kind::Fifo:
      return fifoHandover();
    case LineModel::Kind::Adapter: {
      TimePoint timeout = adapterTimeoutFrom(inAt(0));
      if (waiting_ >= kAdapterPacketBytes && inAt(kAdapterPacketBytes - 1) <= timeout) {
        return Handover{kAdapterPacketBytes, inAt(kAdapterPacketBytes - 1)};
      }
      // The timeout is never before the first byte is in, so this hands over at least one byte.
      return Handover{inBy(timeout), timeout};
    }
  }
  return std::nullopt;
}

void PortDelivery::handOver(const Handover& handover) {
  std::size_t left = std::min(handover.bytes, waiting_);
  waiting_ -= left;
  while (left > 0) {
    Run& run = runs_.front();
    std::size_t taken = std::min(left, run.count);
    run.first += taken;
    run.count -= taken;
    left -= taken;
    if (run.count == 0) runs_.pop_front();
  }
  lastHandover_ = handover.at;
  adapterLastSent_ = handover.at;
}

void PortDelivery::discardWaiting() {
  runs_.clear();
  waiting_ = 0;
}

}  // namespace paxlnk
