#pragma once

// The serial and timer services: principles of operation.
//
// The protocol runs as polling loops. A pass takes what the port's receive queue holds, one
// byte at a time (SWRXCHAR), looks at its countdown (SWGTIMER) and at the keyboard, and when it
// took nothing it waits: that is the only place a loop blocks, and the only place time is
// given up. Every wait ends at the next tick at the latest, so a loop sees its countdown run
// out on time and shows its screen once a tick; it ends sooner when the port has input, when
// queued output can move on, when the keyboard's descriptor is readable, or on a signal (a
// stop signal is thrown as StopRequested from the wait, so every owner puts its descriptor or
// terminal mode back on the way out). Four waits share that promise:
// - waitForActivity: until something happens, or the next tick;
// - waitForActivityUpTo: the same, but once a wait has run to its end with no byte moved, the
//   next may sleep on towards the loop's own deadline, up to about a second, so that a silent
//   line costs a wake-up a second instead of one a tick;
// - waitForActivityUntil: the same, ended also by a deadline within the tick, for an answer
//   due within milliseconds;
// - sleepWhileBytesArrive: the paced wait of a packet that is arriving, which sleeps through
//   its rest instead of waking for each byte (its rule: serial/paced_wait.h).
//
// The queues live in user space in front of the line, so that the loops cost no system call
// per byte. Received bytes are read ahead from the line in one read of up to the queue's free
// room, whenever a look finds the queue empty, so "nothing received" is true of the line too.
// Output is moved the other way: SWTXCHAR only queues a byte, and the next call of any port
// operation or wait hands everything queued to the line in one write, so a packet queued byte
// by byte leaves in one piece and a single ACK leaves at the very next call (or at once, with
// sendQueued, as the protocol sends its answers and packets); SWWAIT hands on
// the output of every open port at each tick. What the line does not take stays queued, in
// order, and a wait then also watches for room.
//
// The keyboard is not the services' own: a wait only watches the descriptor the caller gives
// (the terminal's, or -1), and the caller takes the key.
//
// The services are written once (serial/port_services.h) over two narrow seams: a line device
// per open port (serial/line_device.h: the tty, a network port, the simulated line, paxterm's
// line) and one clock (serial/line_clock.h: the real one, or virtual time). One services
// object serves one thread; objects share nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/pc_ticks.h"
#include "host/port_path.h"
#include "serial/line_device.h"

namespace paxlnk {

// Result codes of the serial and timer services.
inline constexpr int SWCSUCCESSFUL = 0;
inline constexpr int SWCNOMEMORY = -493;      // the timer slot already holds a countdown
inline constexpr int SWCINVALIDTIMER = -494;  // timer slot outside 0..kTimerSlots-1
inline constexpr int SWCPORTINUSE = -495;     // the device is open in another process
inline constexpr int SWCNOPORT = -496;        // the device could not be opened or configured
inline constexpr int SWCINVALIDPORT = -497;   // port number outside 0..7
inline constexpr int SWCQUEUEISEMPTY = -498;
inline constexpr int SWCQUEUEISFULL = -499;

inline constexpr int kTimerSlots = 8;

// The port and countdown-timer services the protocol runs on. Ports are numbered from 0
// (COM1). An operation on a port that is not open does nothing and gives no value: the
// optional results are empty then, never a made-up number.
//
// One implementation (serial/port_services.h); the class stays abstract so that tests can
// watch the calls the protocol makes, through SerialServicesWrapper.
class SerialServices {
 public:
  virtual ~SerialServices() = default;

  virtual int SWOPENCOM(int port, int rxQueueSize, int txQueueSize) = 0;
  virtual std::optional<int> SWSETUART(int port, long speed, int parity, int dataBits,
                                       int stopBits) = 0;
  // Bytes already queued leave the line (bounded wait); the settings found at open return.
  virtual std::optional<int> SWCLOSECOM(int port, int options) = 0;
  virtual std::optional<long> SWGETBAUD(int port) = 0;
  virtual std::optional<int> SWFLUSHTX(int port) = 0;
  virtual std::optional<int> SWFLUSHRX(int port) = 0;
  // 0, or SWCQUEUEISFULL when the transmit queue has no room (the byte is dropped).
  virtual std::optional<int> SWTXCHAR(int port, int byte) = 0;
  // Hands what SWTXCHAR queued to the line now rather than at the next call: for a packet or
  // an answer that should leave the moment it is complete, before the loop goes on to its
  // bookkeeping.
  virtual void sendQueued(int port) = 0;
  // The oldest received byte 0..255, or SWCQUEUEISEMPTY.
  virtual std::optional<int> SWRXCHAR(int port) = 0;
  virtual std::optional<bool> SWRXEMPTY(int port) = 0;
  virtual std::optional<int> SWGRXCOUNT(int port) = 0;
  // Capacity minus the bytes not yet on the line.
  virtual std::optional<int> SWGTXSPACE(int port) = 0;

  // Blocks for that many ticks; the first may be partial.
  virtual void SWWAIT(int ticks) = 0;
  // 0, or SWCNOMEMORY when the slot already holds a countdown.
  virtual int SWCRTTIMER(int slot, long ticks) = 0;
  // Ticks left: one less at each clock tick, 0 once run out (0 for an empty slot).
  virtual long SWGTIMER(int slot) = 0;
  virtual int SWDSYTIMER(int slot) = 0;

  // The time on the clock the ticks are counted on, in nanoseconds (serial/line_clock.h); for
  // measuring within a tick.
  virtual std::int64_t nanosecondsNow() = 0;
  // What the port's line promises about its timing; empty for a port that is not open.
  virtual std::optional<LineTiming> lineTiming(int port) = 0;

  // For a polling loop after a pass that took nothing: blocks until the port has input,
  // `extraFd` (the keyboard, or -1) is readable, or the next tick begins. Queued output keeps
  // flowing meanwhile. Costs no CPU while it waits.
  virtual void waitForActivity(int port, int extraFd) = 0;

  // For a polling loop whose next deadline is `ticks` ticks away (a countdown's end): like
  // waitForActivity, but a wait that follows a quiet one may go on past the next tick, up to
  // the start of the `ticks`-th tick from now (at the latest after about a second), so that a
  // long silence costs a wake-up a second instead of one per tick. "Quiet": the last wait ran
  // to its end and no byte has moved on any port since; the first wait after anything
  // happened still ends at the next tick, so whatever the loop shows or checks once a tick
  // gets its turn. The caller must cope with an early return, as with waitForActivity; this
  // version never waits longer than it.
  virtual void waitForActivityUpTo(int port, int extraFd, long ticks) = 0;

  // Like waitForActivity, for a deadline within the tick: also ends at `nanoseconds` (on the
  // clock of nanosecondsNow) when that comes before the next tick, so that a wait for an
  // answer due within milliseconds ends when it comes or when it is overdue, not a tick later.
  virtual void waitForActivityUntil(int port, int extraFd, std::int64_t nanoseconds) = 0;

  // For a polling loop that took nothing on its last pass while the rest of what it reads is
  // on its way (`bytes` more bytes, the first of them already arriving): sleeps without
  // looking at the port until those bytes can have come at the line's speed, so that they
  // are taken in one look instead of one wake-up each. Gives how many of those byte times it
  // slept. The rule, and what ends the sleep: serial/paced_wait.h.
  virtual long sleepWhileBytesArrive(int port, int extraFd, long bytes) = 0;

  // Why the last SWOPENCOM of this port failed (device path and the OS reason); empty when
  // it did not fail.
  virtual std::string openFailure(int port) const = 0;
  // Why an open port's line stopped working (reads or writes failing for good, a hang-up: an
  // adapter unplugged, the far side of a pseudo-terminal closed); empty while it works. A line
  // that is merely silent reports nothing.
  virtual std::string lineFailure(int port) const = 0;
  // The line failed as soon as it was opened, before it carried anything (LineDevice::
  // endedAtOnce): the port never worked, and is reported as not opened.
  virtual bool lineEndedAtOnce(int /*port*/) const { return false; }
  // The far end of the port's line has shown it is there (LineDevice::farEndHeard).
  virtual bool farEndHeard(int /*port*/) const { return true; }
  // What the user should hear at exit about the ports used in this run, open or closed
  // again (a USB adapter that held received bytes back); each once.
  virtual std::vector<std::string> notices() const = 0;
  // What happened on the port's line besides its data since the last call, oldest first, a
  // line of text each, for the line trace (a network port's Telnet negotiation and its
  // server's answers and notifications); empty for a port that is not open or has none.
  virtual std::vector<std::string> takeLineEvents(int port) = 0;
};

// Services that hand every call to others: a test's version derives from it and overrides
// only the calls it watches or changes.
class SerialServicesWrapper : public SerialServices {
 public:
  explicit SerialServicesWrapper(SerialServices& target) : target_(target) {}

  SerialServices& target() const { return target_; }

  int SWOPENCOM(int port, int rxQueueSize, int txQueueSize) override {
    return target_.SWOPENCOM(port, rxQueueSize, txQueueSize);
  }
  std::optional<int> SWSETUART(int port, long speed, int parity, int dataBits,
                               int stopBits) override {
    return target_.SWSETUART(port, speed, parity, dataBits, stopBits);
  }
  std::optional<int> SWCLOSECOM(int port, int options) override {
    return target_.SWCLOSECOM(port, options);
  }
  std::optional<long> SWGETBAUD(int port) override { return target_.SWGETBAUD(port); }
  std::optional<int> SWFLUSHTX(int port) override { return target_.SWFLUSHTX(port); }
  std::optional<int> SWFLUSHRX(int port) override { return target_.SWFLUSHRX(port); }
  std::optional<int> SWTXCHAR(int port, int byte) override { return target_.SWTXCHAR(port, byte); }
  void sendQueued(int port) override { target_.sendQueued(port); }
  std::optional<int> SWRXCHAR(int port) override { return target_.SWRXCHAR(port); }
  std::optional<bool> SWRXEMPTY(int port) override { return target_.SWRXEMPTY(port); }
  std::optional<int> SWGRXCOUNT(int port) override { return target_.SWGRXCOUNT(port); }
  std::optional<int> SWGTXSPACE(int port) override { return target_.SWGTXSPACE(port); }
  void SWWAIT(int ticks) override { target_.SWWAIT(ticks); }
  int SWCRTTIMER(int slot, long ticks) override { return target_.SWCRTTIMER(slot, ticks); }
  long SWGTIMER(int slot) override { return target_.SWGTIMER(slot); }
  int SWDSYTIMER(int slot) override { return target_.SWDSYTIMER(slot); }
  std::int64_t nanosecondsNow() override { return target_.nanosecondsNow(); }
  std::optional<LineTiming> lineTiming(int port) override { return target_.lineTiming(port); }
  void waitForActivity(int port, int extraFd) override { target_.waitForActivity(port, extraFd); }
  void waitForActivityUpTo(int port, int extraFd, long ticks) override {
    target_.waitForActivityUpTo(port, extraFd, ticks);
  }
  void waitForActivityUntil(int port, int extraFd, std::int64_t nanoseconds) override {
    target_.waitForActivityUntil(port, extraFd, nanoseconds);
  }
  long sleepWhileBytesArrive(int port, int extraFd, long bytes) override {
    return target_.sleepWhileBytesArrive(port, extraFd, bytes);
  }
  std::string openFailure(int port) const override { return target_.openFailure(port); }
  std::string lineFailure(int port) const override { return target_.lineFailure(port); }
  bool lineEndedAtOnce(int port) const override { return target_.lineEndedAtOnce(port); }
  bool farEndHeard(int port) const override { return target_.farEndHeard(port); }
  std::vector<std::string> notices() const override { return target_.notices(); }
  std::vector<std::string> takeLineEvents(int port) override {
    return target_.takeLineEvents(port);
  }

 private:
  SerialServices& target_;
};

constexpr int SWMAKEWORD(int high, int low) {
  return (high & 255) * 256 + (low & 255);
}
constexpr int SWLOWBYTE(long value) {
  return static_cast<int>(value & 255);
}
constexpr int SWHIGHBYTE(long value) {
  return static_cast<int>((value >> 8) & 255);
}

}  // namespace paxlnk
