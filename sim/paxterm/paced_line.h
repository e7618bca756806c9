#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/packets.h"
#include "sim/paxterm/fault_injector.h"
#include "sim/paxterm/line_endpoint.h"
#include "sim/paxterm/port_delivery.h"
#include "sim/paxterm/replugging.h"
#include "sim/paxterm/wait_events.h"

namespace paxlnk {

// paxterm's side of the serial line, over the endpoint's descriptor: what the terminal sends
// goes out, what the computer sends comes in, both through the line's faults and, when a
// baud rate is modelled, at the speed of a real cable.
//
// The model: each byte takes 10/baud seconds (start bit, 8 data bits, stop bit) on the wire in
// each direction, and a direction carries one byte at a time. What the terminal sends is
// written to the descriptor as the computer's port would hand it over (the line model, see
// PortDelivery): by default a burst in one piece when its last byte would have left the
// modelled line; byte by byte, FIFO-load by FIFO-load or adapter packet by adapter packet
// under the other models, one write for each handover. The computer's bytes reach the terminal
// one at a time as the modelled line carries each (or a chunk in one piece once its last byte
// is in, with carryWholeChunks). Faults fall on the wire: a dropped byte keeps its slot, empty;
// an added one takes a slot of its own. Every
// deadline is absolute: lateness in one wake-up does not add up over a transfer. Without a
// modelled baud rate bytes move as fast as the descriptor takes them.
class PacedLine {
 public:
  using TimePoint = SteadyClock::time_point;

  // `baud` 0: no pacing. `toComputer` damages what the terminal sends, `fromComputer` what it
  // receives. `model`: how the computer's port hands over what the terminal sends.
  PacedLine(LineEndpoint& endpoint, long baud, FaultInjector toComputer, FaultInjector fromComputer,
            WaitMask mask, LineModel model = {});

  // Terminal to computer: the bytes go on the line behind what is already on it.
  void send(std::string_view bytes);
  // Bytes sent that have not been written to the descriptor yet.
  std::size_t unsent() const { return held_.size() + writingBytes_; }
  void discardUnsent();
  // Blocks until everything sent has been written to the descriptor (or the line closed), or
  // `deadline` has passed; what arrives meanwhile is dropped, the terminal is leaving. True
  // when nothing is left unsent.
  bool flush(std::optional<TimePoint> deadline = std::nullopt);

  // Computer to terminal: the bytes the line has carried and the terminal has not taken.
  std::size_t available();
  // The oldest carried byte, 0 to 255; -1 when none is there.
  int take();
  // As many carried bytes as fit in `room`, oldest first; how many.
  std::size_t take(std::span<std::uint8_t> room);
  // Drops what has arrived, carried or still on the line; returns the carried bytes it
  // dropped (for the trace).
  Bytes discardReceived();

  // Blocks until carried bytes are there to take, `extraFd` (or -1) is readable, or
  // `deadline` (none: no limit) has passed; writes bursts that fall due on the way. Returns at
  // once when bytes are there already, or when the line has just closed. On a line closed
  // before the call it only sleeps until the deadline.
  void wait(std::optional<TimePoint> deadline, int extraFd = -1);
  // Keeps the line moving until `deadline`, or until `extraFd` (or -1) is readable: writes
  // bursts as they fall due and reads what the computer sends as it comes, so that its
  // modelled arrival is on time, without stopping for the bytes carried.
  void runUntil(TimePoint deadline, int extraFd = -1);

  // The computer closed its side (a pseudo-terminal's slave) or the device failed; nothing
  // more will arrive and nothing sent will leave.
  bool closed() const { return closed_; }
  // Closed, and every byte that was on the line has been taken: nothing can come any more.
  bool drained() const { return closed_ && carrying_.empty() && receivedAt_ == received_.size(); }
  // Why the line closed when an OS error closed it ("read: reason"); empty otherwise.
  const std::string& error() const { return error_; }

  // While on, each time the computer's bytes arrive after the terminal's last write, the time
  // between the two is recorded: the computer's turnaround, in seconds.
  void measureTurnaround(bool on) { measuring_ = on; }
  const std::vector<double>& turnarounds() const { return turnarounds_; }

  // The transfer's own time on the line, for figures that leave out the handshake: from the
  // start, on the modelled wire, of the first bytes sent or received after
  // startTransferClock(), to the end of the last bytes sent or carried since. Empty until
  // something has gone either way.
  void startTransferClock();
  std::optional<double> transferSeconds() const;

  long baud() const { return baud_; }
  // Hands each chunk the computer wrote over in one piece once its last byte is in, rather than
  // byte by byte as the line carries it: the model of a terminal whose reads see a whole write.
  void carryWholeChunks(bool whole) { wholeChunks_ = whole; }
  // The speed the descriptor's settings held when the computer's first bytes arrived
  // (LineEndpoint::speedInSettings): by then the computer has set its port up, directly or
  // through a server that holds the slave for it. Empty before anything arrived.
  std::optional<long> speedAtFirstArrival() const { return speedAtFirstArrival_; }
  long faultsApplied() const { return toComputer_.faultsApplied() + fromComputer_.faultsApplied(); }

  // The line can be pulled and plugged in again through `replugging` (the endpoint itself).
  void allowReplug(Replugging& replugging) { replugging_ = &replugging; }
  // Once everything sent so far has been written (when nothing is unsent now: the next bytes
  // sent, a packet about to go), the line is pulled, and made again `gap` later; until the
  // computer has opened it again nothing arrives and what is sent is lost, as on a cable
  // pulled out. Without allowReplug() nothing happens.
  void unplugOnceSent(std::chrono::milliseconds gap);

 private:
  // Where the line is: the computer's, pulled out until a moment, or made again and waiting
  // for the computer to open it.
  enum class Plug { In, Out, AwaitingComputer };

  // What the computer wrote at once, on the modelled wire: each byte is handed to the terminal
  // once the line has carried its slot.
  struct Chunk {
    Bytes bytes;
    std::vector<std::size_t> slots;  // of each byte, counted from `start`
    TimePoint start;                 // when its first slot began on the wire
    std::size_t handed = 0;          // bytes handed to the terminal so far
    long baud = 0;
    // When the next byte not yet handed over is in.
    TimePoint nextCarried() const;
  };

  // Moves the line on to the present: writes due bursts, reads what has arrived, hands over
  // what the line has carried.
  void pump();
  void writeDue(TimePoint now);
  void readArrived(TimePoint now);
  void deliverCarried(TimePoint now);
  void close(const char* operation);
  // Bytes on the modelled wire from `start` to `end`, for the transfer clock.
  void noteOnLine(TimePoint start, TimePoint end);
  // The computer's port handed bytes over at `at`: the transfer lasts at least until then.
  void noteHandedOver(TimePoint at);
  // When a burst queued now starts on the wire.
  TimePoint startOfBurst(TimePoint now) const;
  // Pulls the line when it was asked for and all that was sent has been written.
  void pullOutIfDue(TimePoint now);
  // The line made again once its gap has passed, and the computer's once it opened it. True
  // while it is the computer's.
  bool pluggedIn(TimePoint now);
  // What a wait watches of the line as its plug stands: the descriptor while the line is the
  // computer's (for output too while writes wait), the watch for the computer's open while the
  // line made again waits for it (a master whose slave is not open reads as hung up). False:
  // nothing, the line is closed or pulled out.
  bool lineToWatch(pollfd& watched) const;

  LineEndpoint& endpoint_;
  long baud_;
  FaultInjector toComputer_;
  FaultInjector fromComputer_;
  WaitMask mask_;

  Bytes held_;                 // sent, not yet handed over by the computer's port
  PortDelivery delivery_;      // when the port hands over how much of held_
  TimePoint sendLineFree_{};   // when the terminal-to-computer wire is free again
  std::deque<Bytes> writing_;  // handed over, not yet taken by the descriptor: one write each
  std::size_t writingBytes_ = 0;

  std::deque<Chunk> carrying_;  // arrived, still on the modelled computer-to-terminal wire
  TimePoint receiveLineFree_{};
  std::optional<TimePoint> lastCarried_;  // when the last chunk was handed over
  Bytes received_;                        // carried, not yet taken
  std::size_t receivedAt_ = 0;            // first byte of received_ not yet taken

  bool wholeChunks_ = false;
  bool closed_ = false;
  std::string error_;

  Replugging* replugging_ = nullptr;
  std::optional<std::chrono::milliseconds> unplugGap_;  // asked for, not yet done
  bool unplugAwaitsSend_ = false;                       // ... once the next bytes are sent
  Plug plug_ = Plug::In;
  TimePoint plugInAt_{};

  bool transferClockOn_ = false;
  std::optional<TimePoint> transferStart_;
  TimePoint transferEnd_{};

  bool measuring_ = false;
  std::optional<TimePoint> lastWrite_;
  std::vector<double> turnarounds_;
  std::optional<long> speedAtFirstArrival_;
};

}  // namespace paxlnk
