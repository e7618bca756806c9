#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace paxlnk {

// What kind of line a port is, for what its timing can prove.
enum class LineKind {
  // A UART or a USB adapter: every byte really takes its time on the wire at the speed in
  // force, so an answer cannot come before the packet it answers has had time to arrive.
  SerialHardware,
  // A pseudo-terminal (or any tty with no hardware behind it): bytes reach the other side at
  // write(), whatever speed is set; the far program may model a speed, or answer at once.
  PseudoTerminal,
  // A serial port on another machine reached over TCP (RFC 2217, raw TCP): bytes come in
  // segments, and a lost segment stalls the stream for 200 ms or more.
  Network,
};

// How the line keeps time, for telling a stale answer from a fresh one and a packet that
// stopped arriving from one that is merely slow.
struct LineTiming {
  LineKind kind = LineKind::SerialHardware;
  std::int64_t byteNanoseconds = 0;  // one character at the speed and format in force; 0: unknown
  std::int64_t holdBackNanoseconds = 0;  // the longest received bytes are held back (latency timer)
};

// The outcome of one read() or write(): the bytes moved, and the errno when none were (0 for
// end of file, EAGAIN when the line had nothing, or no room, just now).
struct TransferResult {
  std::size_t count = 0;
  int error = 0;
};

// What ended a LineDevice::wait.
struct LineEvents {
  bool input = false;     // bytes (or a hang-up, an error) are there to read
  bool room = false;      // output can move on (asked for with wantRoom)
  bool extraFd = false;   // the extra descriptor (the keyboard) is readable
  bool timedOut = false;  // `until` came first (also after a signal: the caller looks)
};

// One open line of some kind: a tty device, an RFC 2217 or raw TCP port, the simulated line.
// The serial services are written once over this seam (and LineClock): they keep the receive
// and transmit queues, the countdowns, the quiet and paced waits; a device only moves bytes and
// waits. Every call returns at once except wait() and waitUntilSent(). A device belongs to one
// thread at a time. Destruction puts back what the open changed (settings, modem lines, driver
// flags) and closes; it does not wait for output (see waitUntilSent()).
class LineDevice {
 public:
  virtual ~LineDevice() = default;

  // How reports name the line: "/dev/ttyUSB0", "rfc2217://cradles:3001".
  virtual const std::string& name() const = 0;

  // Sets the speed (bit/s) and character format. A speed the line does not run at, and each
  // invalid format value, leave that part as it was. True when everything asked for is in
  // force, as the line reports back (a network port: as far as the server has said so).
  virtual bool configure(long speed, int parity, int dataBits, int stopBits) = 0;
  // The speed in force as the line reports it; 0 when it cannot be told.
  virtual long speed() const = 0;
  // Its kind, byte time at the speed and format in force, and hold-back.
  virtual LineTiming timing() const = 0;

  // Takes what has arrived, up to `room`'s size, without waiting. {0, EAGAIN} when nothing is
  // there; another error, or {0, 0} at the end of the stream, means the line has failed.
  virtual TransferResult read(std::span<std::uint8_t> room) = 0;
  // Hands bytes to the line without waiting: as many as it takes now ({0, EAGAIN}: no room).
  virtual TransferResult write(std::span<const std::uint8_t> bytes) = 0;
  // Bytes handed over that are not yet on the line (a tty's TIOCOUTQ; a socket's unsent and
  // unacknowledged bytes, and what the device still holds itself); 0 when it cannot tell.
  virtual std::size_t outputQueued() const = 0;
  // Discard what has arrived and not been read, or what was handed over and has not left.
  virtual void discardInput() = 0;
  virtual void discardOutput() = 0;

  // Blocks until the line has input (or has failed), output can move on (when `wantRoom`),
  // `extraFd` (when >= 0) is readable, or LineClock::now() reaches `until`, whichever comes
  // first; a signal ends it too (timedOut then, early). Costs no CPU while it waits.
  virtual LineEvents wait(int extraFd, bool wantRoom, std::int64_t until) = 0;

  // Waits until what was handed over has left the line, or `deadline` (LineClock time)
  // passes; never discards. False when the deadline passed first.
  virtual bool waitUntilSent(std::int64_t deadline) = 0;

  // What the user should hear at exit about this line, each once: a USB adapter's latency
  // timer that held answers back, a speed a network server never confirmed. Empty: nothing.
  virtual std::vector<std::string> notices() const = 0;

  // Why the line failed, in full, when the device can say more than the error of the read
  // or write that found it out: a network port names its address and whether the far end
  // closed or reset the connection ("rfc2217://cradles:3001: closed by the far end"). Empty
  // while the line works, and from a device whose errno says it all (a tty: the services
  // then say "<name>: hung up" or the OS's text).
  virtual std::string failure() const = 0;
  // The line failed so soon after it was opened, before any data but a server's words came,
  // that it never worked: a network server that took the connection only to end it (ser2net
  // without its serial device), told in failure() with the server's words. A transfer then
  // reports the port as not opened.
  virtual bool endedAtOnce() const { return false; }
  // Whether the far end has shown it is there: a network server that has sent anything at
  // all. False for one that took the connection and said nothing (a hung server: the kernel
  // completes the TCP handshake for it). A local line, or a raw TCP port (whose server has
  // nothing to say), counts as heard.
  virtual bool farEndHeard() const { return true; }
  // What happened on the line besides its data since the last call, oldest first, one line
  // of text each, for the line trace: a network port's Telnet negotiation, its server's
  // com-port answers and notifications ("received WILL ECHO", "line state 0x10: break").
  // Empty for a line that has nothing but data.
  virtual std::vector<std::string> takeEvents() = 0;
};

}  // namespace paxlnk
