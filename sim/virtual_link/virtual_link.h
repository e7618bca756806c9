#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/line_clock.h"
#include "serial/line_device.h"
#include "serial/line_opener.h"
#include "sim/virtual_link/scripted_keyboard.h"
#include "sim/virtual_link/terminal.h"
#include "sim/virtual_link/virtual_clock.h"

namespace paxlnk::sim {

enum class Side { Computer, Terminal };

// One byte on the line: who sent it and when it had fully arrived at the other end (for the
// terminal's bytes: when the computer's port handed it over). A byte from the terminal that
// found the port's buffer full (or the port closed) is lost.
struct LineByte {
  Micros time;
  Side from;
  unsigned char byte;
  bool lost = false;
};

// How the computer's port hands over to the program what comes off the wire from the
// terminal: the line models the paced wait is made for (serial/paced_wait.h).
struct Handover {
  enum class Kind {
    EachByte,  // each byte as it comes in: a UART without a FIFO
    Fifo,      // `bytes` at a time (the trigger level), the rest after 4 quiet byte times: a 16550
    Adapter,   // held until 62 bytes wait or the latency timer (`period`) runs out: a USB adapter
    Segments,  // what came in within `period` of the first byte of it, at most `bytes` in one
               // piece: a device server or relay that sends the serial line on over TCP
  };
  Kind kind = Kind::EachByte;
  std::size_t bytes = 0;
  Micros period = 0;

  static Handover eachByte() { return {}; }
  static Handover fifo(std::size_t triggerLevel) { return {Kind::Fifo, triggerLevel, 0}; }
  static Handover adapter(Micros latencyTimer) { return {Kind::Adapter, 0, latencyTimer}; }
  static Handover segments(Micros interval, std::size_t largest) {
    return {Kind::Segments, largest, interval};
  }
};

// An in-memory serial line with virtual time, under the real serial services
// (serial/port_services.h): it is their line opener (port 0, COM1, is its one port), the line
// device of that port, and through lineClock() their clock. Each byte takes 10 bit times at the set
// speed (8N1) in each direction; what the computer's side writes reaches the Terminal byte by byte
// as its time comes, and the terminal's bytes reach the port's buffer as the handover model says.
// The port's buffer holds 4096 bytes each way, as a serial driver's does.
//
// Time moves only when the services wait: a wait on the port runs the line to the next byte
// handed over (or room for output, when asked), the next key or its end; a sleep of the clock
// and the wait for output to leave run it to their end. Nothing blocks for real, and a
// program that stops answering still ends, bounded by its own countdowns. A polling loop that
// never waits would never see time move: after a million looks at the line or the clock
// without a wait the link throws std::runtime_error, so such a fault fails a test instead of
// hanging it.
class VirtualLink final : public LineOpener {
 public:
  static constexpr int kPort = 0;
  static constexpr std::size_t kBufferBytes = 4096;

  explicit VirtualLink(VirtualClock& clock) : clock_(clock) {}
  ~VirtualLink() override;
  VirtualLink(const VirtualLink&) = delete;
  VirtualLink& operator=(const VirtualLink&) = delete;

  void setTerminal(Terminal* terminal) { terminal_ = terminal; }
  // The terminal leaves the line for good, before it goes: it hears nothing more, its timers
  // run no more, and what was on its way either way is lost.
  void detachTerminal();
  // Keys of this keyboard end a wait or a sleep that watches its descriptor.
  void setKeyboard(const ScriptedKeyboard* keyboard) { keyboard_ = keyboard; }

  // The terminal sends bytes, one after another at the line's speed, starting at `start` or
  // when its earlier bytes have left, whichever is later.
  void terminalSends(std::string_view bytes, Micros start);
  void terminalSends(std::string_view bytes) { terminalSends(bytes, clock_.now()); }
  // From now on the computer's port hands over what comes in as `handover` says (by default
  // each byte as it comes).
  void handOverAs(Handover handover) { handover_ = handover; }
  // What the port's timing says the line is: by default hardware whose pace is real, as every
  // byte here takes its time; a test can make it a pseudo-terminal or a network port, whose
  // pace the program may not rely on.
  void setLineKind(LineKind kind) { kind_ = kind; }

  // Runs `event` when the line's time reaches `when` (a terminal's timer: a read that runs
  // out, an answer that goes out late); events of the same moment run in the order given.
  void at(Micros when, std::function<void(VirtualLink&)> event);

  // The far side goes away at `when` (now, if that has passed): bytes still on the way either
  // way are lost and the terminal hears nothing more. `reported`, as an unplugged adapter or a
  // closed pseudo-terminal: the port hangs up, so a wait on it ends there and the services
  // report the line gone ("COM1: hung up"). Not reported, as a cable pulled at the terminal's
  // end: the line just falls silent.
  void loseLineAt(Micros when, bool reported);
  // The far side is back (a cradle plugged in again): bytes flow again, and the port, which
  // does not open while its line is gone, can be opened anew. A port still open on the lost
  // line keeps reporting the loss until it is closed.
  void restoreLine();

  Micros now() const { return clock_.now(); }
  Micros byteTime() const;

  // What went over the line, both directions, in arrival order. Long runs (benchmarks,
  // fuzzing) can stop keeping it.
  const std::vector<LineByte>& transcript() const { return transcript_; }
  void keepTranscript(bool keep) { keepTranscript_ = keep; }
  std::string sentBy(Side side) const;
  // Bytes the computer's side has handed to the line that have not reached the terminal yet.
  std::size_t transmitQueued() const { return outgoing_.size(); }
  // The times the services blocked: waits on the port, sleeps of the clock, waits for output
  // to leave.
  long waits() const { return waits_; }

  // LineOpener: port 0 only, once at a time, and not while its line is gone.
  std::string lineName(int port) const override;
  std::unique_ptr<LineDevice> open(int port, LineOpenFailure& failure) override;

  // The clock the services count on: this line's virtual time, in nanoseconds (whole
  // microseconds); its sleep runs the line on.
  LineClock& lineClock() { return lineClock_; }

 private:
  class Port;
  friend class Port;
  class Clock final : public LineClock {
   public:
    explicit Clock(VirtualLink& link) : link_(link) {}
    std::int64_t now() const override;
    void sleepUntil(std::int64_t when, int extraFd) override;

   private:
    VirtualLink& link_;
  };

  struct TimedByte {
    Micros time;
    unsigned char byte;
  };
  // Bytes the port hands over together, and when.
  struct Delivery {
    std::size_t count;
    Micros at;
  };
  // What ended a run of the line.
  struct RunEnd {
    bool input = false;
    bool room = false;
  };

  void countLook() const;
  // Runs the line up to `until`, event by event; with `stopAtInput`, stops early once bytes
  // are handed over to the port (all of one delivery) or the port hangs up; with
  // `stopAtRoom`, once output leaves a full buffer.
  RunEnd runUntil(Micros until, bool stopAtInput, bool stopAtRoom);
  std::optional<Micros> nextLineEvent() const;
  // The next handover of the bytes on the wire, as the model has it, if no more come first.
  std::optional<Delivery> nextDelivery() const;
  std::optional<Delivery> fifoDelivery() const;
  std::optional<Delivery> adapterDelivery() const;
  std::optional<Delivery> segmentDelivery() const;
  // How many bytes on the wire are in at the port by `when`.
  std::size_t inBy(Micros when) const;
  void deliver(const Delivery& delivery);
  void moveTo(Micros time);
  void loseLine();
  // The end of a wait that watches `extraFd`: `until`, or the next key when that comes first;
  // empty when a key is waiting already.
  std::optional<Micros> endWithKeys(Micros until, int extraFd) const;
  static Micros microsAtOrAfter(std::int64_t nanoseconds);

  VirtualClock& clock_;
  Clock lineClock_{*this};
  Terminal* terminal_ = nullptr;
  const ScriptedKeyboard* keyboard_ = nullptr;

  bool open_ = false;
  long speed_ = 19200;
  std::deque<TimedByte> outgoing_;  // handed over by the computer, with the time each arrives
  Micros outgoingLineFreeAt_ = 0;
  std::deque<TimedByte> wire_;  // sent by the terminal, with the time each is in at the port
  Micros incomingLineFreeAt_ = 0;
  std::deque<unsigned char> arrived_;  // handed over by the port, not yet read
  Handover handover_;
  Micros adapterPhase_ = 0;  // the adapter's timer runs out at this plus whole periods
  std::multimap<Micros, std::function<void(VirtualLink&)>> events_;
  LineKind kind_ = LineKind::SerialHardware;
  std::vector<LineByte> transcript_;
  bool keepTranscript_ = true;

  mutable long looksWithoutWait_ = 0;
  long waits_ = 0;
  std::optional<Micros> lossAt_;
  bool lossReported_ = false;
  bool lineGone_ = false;
  bool hungUp_ = false;  // the port saw a reported loss
};

}  // namespace paxlnk::sim
