#include "sim/paxterm/paced_line.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace paxlnk {
namespace {

// A terminal answers in no time of its own: bytes it queues within this long after the line
// handed it the computer's last bytes start on the wire at that handover. So paxterm's own
// wake-up and work never lengthen a stop-and-wait cycle, and only the computer's turnaround
// and the bytes themselves take line time.
constexpr auto kAnswerAllowance = std::chrono::milliseconds(1);

}  // namespace

PacedLine::PacedLine(LineEndpoint& endpoint, long baud, FaultInjector toComputer,
                     FaultInjector fromComputer, WaitMask mask, LineModel model)
    : endpoint_(endpoint),
      baud_(baud),
      toComputer_(std::move(toComputer)),
      fromComputer_(std::move(fromComputer)),
      mask_(mask),
      delivery_(model, baud, SteadyClock::now()) {}

PacedLine::TimePoint PacedLine::startOfBurst(TimePoint now) const {
  TimePoint start = now;
  if (lastCarried_ && now - *lastCarried_ < kAnswerAllowance) start = *lastCarried_;
  // Never before what the port has handed over already: that was decided on the bytes it had.
  return std::max({start, sendLineFree_, delivery_.lastHandover()});
}

void PacedLine::unplugOnceSent(std::chrono::milliseconds gap) {
  if (replugging_ == nullptr) return;
  unplugGap_ = gap;
  unplugAwaitsSend_ = unsent() == 0;
}

void PacedLine::pullOutIfDue(TimePoint now) {
  if (!unplugGap_ || unplugAwaitsSend_ || unsent() > 0 || plug_ != Plug::In) return;
  replugging_->unplug();
  plug_ = Plug::Out;
  plugInAt_ = now + *unplugGap_;
  unplugGap_.reset();
  // What was on its way either way goes with the cable.
  carrying_.clear();
  received_.clear();
  receivedAt_ = 0;
  delivery_.discardWaiting();
}

bool PacedLine::pluggedIn(TimePoint now) {
  if (plug_ == Plug::Out) {
    if (now < plugInAt_) return false;
    std::string error;
    if (!replugging_->plugIn(error)) {
      errno = 0;
      close("plug in");
      error_ += " (" + error + ")";
      return false;
    }
    plug_ = Plug::AwaitingComputer;
  }
  if (plug_ == Plug::AwaitingComputer) {
    if (!replugging_->computerOpened()) return false;
    plug_ = Plug::In;
    // The terminal's next bytes start on the new line now, not behind the old one's.
    sendLineFree_ = std::max(sendLineFree_, now);
    receiveLineFree_ = std::max(receiveLineFree_, now);
  }
  return true;
}

void PacedLine::send(std::string_view bytes) {
  if (plug_ != Plug::In) return;  // into a cable that leads nowhere
  unplugAwaitsSend_ = false;
  FaultInjector::Timed damaged = toComputer_.apply(bytes);
  TimePoint start = startOfBurst(SteadyClock::now());
  sendLineFree_ = start + lineTime(baud_, damaged.slotCount);
  noteOnLine(start, sendLineFree_);
  // Back to back but for the empty slots of dropped bytes: each run between them comes in on
  // its own.
  const std::vector<std::size_t>& slots = damaged.slots;
  for (std::size_t first = 0; first < slots.size();) {
    std::size_t end = first + 1;
    while (end < slots.size() && slots[end] == slots[end - 1] + 1) ++end;
    delivery_.arrive(start + lineTime(baud_, slots[first]), end - first);
    first = end;
  }
  held_ += damaged.bytes;
}

void PacedLine::startTransferClock() {
  transferClockOn_ = true;
  transferStart_.reset();
}

std::optional<double> PacedLine::transferSeconds() const {
  if (!transferStart_) return std::nullopt;
  return std::chrono::duration<double>(transferEnd_ - *transferStart_).count();
}

void PacedLine::noteOnLine(TimePoint start, TimePoint end) {
  if (!transferClockOn_) return;
  if (!transferStart_) {
    transferStart_ = start;
    transferEnd_ = end;
  }
  transferEnd_ = std::max(transferEnd_, end);
}

void PacedLine::noteHandedOver(TimePoint at) {
  if (transferClockOn_ && transferStart_) transferEnd_ = std::max(transferEnd_, at);
}

void PacedLine::discardUnsent() {
  delivery_.discardWaiting();
  held_.clear();
  writing_.clear();
  writingBytes_ = 0;
}

bool PacedLine::flush(std::optional<TimePoint> deadline) {
  while (unsent() > 0 && !closed_ && (!deadline || SteadyClock::now() < *deadline)) {
    // Due handovers are written by wait(); one the descriptor would not take waits for POLLOUT.
    wait(deadline);
    received_.clear();  // the terminal is leaving: nothing that arrives now is read
    receivedAt_ = 0;
  }
  return unsent() == 0;
}

std::size_t PacedLine::available() {
  if (receivedAt_ == received_.size()) pump();
  return received_.size() - receivedAt_;
}

int PacedLine::take() {
  if (available() == 0) return -1;
  int byte = static_cast<unsigned char>(received_[receivedAt_++]);
  if (receivedAt_ == received_.size()) {
    received_.clear();
    receivedAt_ = 0;
  }
  return byte;
}

std::size_t PacedLine::take(std::span<std::uint8_t> room) {
  const std::size_t count = std::min(room.size(), available());
  std::copy_n(received_.begin() + static_cast<std::ptrdiff_t>(receivedAt_), count, room.begin());
  receivedAt_ += count;
  if (receivedAt_ == received_.size()) {
    received_.clear();
    receivedAt_ = 0;
  }
  return count;
}

Bytes PacedLine::discardReceived() {
  pump();
  Bytes dropped = received_.substr(receivedAt_);
  received_.clear();
  receivedAt_ = 0;
  return dropped;
}

void PacedLine::wait(std::optional<TimePoint> deadline, int extraFd) {
  bool wasClosed = closed_;
  pump();
  if (received_.size() > receivedAt_) return;
  if (closed_ && !wasClosed) return;  // news for the caller: nothing more will come
  std::optional<TimePoint> wake = deadline;
  auto earlier = [&wake](TimePoint t) {
    if (!wake || t < *wake) wake = t;
  };
  if (auto handover = delivery_.next()) earlier(handover->at);
  if (!carrying_.empty()) earlier(carrying_.front().nextCarried());
  if (plug_ == Plug::Out) earlier(plugInAt_);

  pollfd fds[2];
  nfds_t count = 0;
  if (lineToWatch(fds[count])) ++count;
  if (extraFd >= 0) fds[count++] = pollfd{extraFd, POLLIN, 0};
  if (count == 0 && !wake) return;  // a closed line and nothing else to wait for
  if (waitForEvents(fds, count, wake, mask_) < 0) close("poll");
  pump();
}

void PacedLine::runUntil(TimePoint deadline, int extraFd) {
  for (;;) {
    pump();
    if (SteadyClock::now() >= deadline) return;
    TimePoint wake = deadline;
    if (auto handover = delivery_.next()) wake = std::min(wake, handover->at);
    if (!carrying_.empty()) wake = std::min(wake, carrying_.front().nextCarried());
    if (plug_ == Plug::Out) wake = std::min(wake, plugInAt_);
    pollfd fds[2];
    nfds_t count = 0;
    if (lineToWatch(fds[count])) ++count;
    const nfds_t keys = count;
    if (extraFd >= 0) fds[count++] = pollfd{extraFd, POLLIN, 0};
    if (waitForEvents(fds, count, wake, mask_) < 0) close("poll");
    if (extraFd >= 0 && (fds[keys].revents & POLLIN) != 0) {
      pump();
      return;
    }
  }
}

bool PacedLine::lineToWatch(pollfd& watched) const {
  if (closed_ || plug_ == Plug::Out) return false;
  if (plug_ == Plug::AwaitingComputer) {
    watched = pollfd{replugging_->openWatchFd(), POLLIN, 0};
    return true;
  }
  const short events = static_cast<short>(POLLIN | (writing_.empty() ? 0 : POLLOUT));
  watched = pollfd{endpoint_.fd(), events, 0};
  return true;
}

void PacedLine::pump() {
  TimePoint now = SteadyClock::now();
  if (!pluggedIn(now)) return;
  writeDue(now);
  pullOutIfDue(now);
  if (plug_ != Plug::In) return;
  readArrived(now);
  deliverCarried(SteadyClock::now());
}

void PacedLine::writeDue(TimePoint now) {
  for (auto handover = delivery_.next(); handover && handover->at <= now;
       handover = delivery_.next()) {
    writing_.push_back(held_.substr(0, handover->bytes));
    held_.erase(0, handover->bytes);
    writingBytes_ += handover->bytes;
    delivery_.handOver(*handover);
    noteHandedOver(handover->at);
  }
  while (!writing_.empty() && !closed_) {
    Bytes& chunk = writing_.front();
    ssize_t n = ::write(endpoint_.fd(), chunk.data(), chunk.size());
    if (n > 0) {
      chunk.erase(0, static_cast<std::size_t>(n));
      writingBytes_ -= static_cast<std::size_t>(n);
      if (chunk.empty()) writing_.pop_front();
      if (writing_.empty()) lastWrite_ = SteadyClock::now();
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return;  // the descriptor's buffer is full; wait() asks for POLLOUT
    } else {
      close("write");
    }
  }
}

void PacedLine::readArrived(TimePoint) {
  while (!closed_) {
    char buffer[4096];
    ssize_t n = ::read(endpoint_.fd(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    if (n <= 0) {
      // A pseudo-terminal's master reads EIO once the computer has closed the slave side.
      if (n == 0) errno = 0;
      close("read");
      return;
    }
    TimePoint arrival = SteadyClock::now();
    if (!speedAtFirstArrival_) speedAtFirstArrival_ = endpoint_.speedInSettings();
    if (measuring_ && lastWrite_) {
      turnarounds_.push_back(std::chrono::duration<double>(arrival - *lastWrite_).count());
    }
    lastWrite_.reset();
    FaultInjector::Timed damaged =
        fromComputer_.apply(std::string_view(buffer, static_cast<std::size_t>(n)));
    TimePoint start = std::max(arrival, receiveLineFree_);
    receiveLineFree_ = start + lineTime(baud_, damaged.slotCount);
    if (damaged.bytes.empty()) continue;
    noteOnLine(start, receiveLineFree_);
    Chunk chunk{std::move(damaged.bytes), std::move(damaged.slots), start, 0, baud_};
    if (wholeChunks_) {
      // Handed over in one piece once the line has carried its last byte.
      const std::size_t last = chunk.slots.back();
      for (std::size_t& slot : chunk.slots) slot = last;
    }
    carrying_.push_back(std::move(chunk));
  }
}

PacedLine::TimePoint PacedLine::Chunk::nextCarried() const {
  return start + lineTime(baud, slots[handed] + 1);
}

void PacedLine::deliverCarried(TimePoint now) {
  while (!carrying_.empty()) {
    Chunk& chunk = carrying_.front();
    while (chunk.handed < chunk.bytes.size() && chunk.nextCarried() <= now) {
      lastCarried_ = chunk.nextCarried();
      received_.push_back(chunk.bytes[chunk.handed++]);
    }
    if (chunk.handed < chunk.bytes.size()) return;
    carrying_.pop_front();
  }
}

void PacedLine::close(const char* operation) {
  int cause = errno;
  closed_ = true;
  error_ = std::string(operation) + ": " + (cause != 0 ? std::strerror(cause) : "end of file");
}

}  // namespace paxlnk
