#pragma once

#include <cstdint>
#include <optional>

#include "serial/line_clock.h"
#include "serial/serial_port.h"

namespace paxlnk {

// The paced wait: how a read that knows how many bytes are still to come waits for them,
// so that a packet costs a few wake-ups instead of one a byte and is still taken the moment
// it is complete.
//
// What is slept through. Once a read of known length has begun and taken more since it last
// waited, the rest of the packet is on its way at the line's pace. The read then sleeps, once,
// for the byte times of "still needed less one", looking neither at the port nor at what
// arrives (SerialServices::sleepWhileBytesArrive, below).
//
// What is waited for on the port, which ends the moment bytes are there: everything else. A
// read that may end at any byte (a stop byte); a line that has gone quiet (nothing came since
// the last wait); the last two bytes of a packet; and whatever is still missing after a whole
// sleep, for then the line holds bytes back and hands them over in bursts (a UART's FIFO, a USB
// adapter's latency timer, TCP segments) or the sender is late, and a second sleep at the
// line's pace would most likely miss the last burst by most of its length.
//
// What ends a sleep: its end; the keyboard's descriptor turning readable (a key is looked at
// at once); the start of the next tick, so that the read's once-a-tick look at its countdown
// and at the screen is never late and no byte that has come waits more than a tick to be
// taken; a stop signal. A sleep that the tick or a key cut short goes on afterwards to the end
// it had and no further: what the line still holds back says nothing about when the packet
// ends. A sleep is not made at all while received bytes wait to be taken, and is an ordinary
// wait on the port while output waits for room (the wait moves it on as room comes).
//
// Why "still needed less one": when the read looks, the first of the missing bytes is already
// arriving (the pass that took the last one ran as it came in), so the k-th missing byte is in
// between k - 1 and k byte times from now, and the last between "still needed less one" and
// "still needed". A sleep one byte time shorter than all of them ends before the last byte,
// never after it, and the port wait that follows takes the packet as it completes; a sleep of
// all of them would end up to a byte time late.
//
// Why the last two bytes are awaited on the port: with two to come, the sleep would be one
// byte time and then a port wait for the last byte, two wake-ups, as many as waking on the
// port for each of the two; sleeping would save nothing, and a port wait is never late.
// How late a sleep's end may come: the scheduler wakes a sleeper tens of microseconds after its
// deadline, more on a loaded machine. A paced sleep ends that much early, so that the port wait
// after it is there when the last byte comes rather than that late after it; the bytes due in
// that time wake the read on the port (a wake-up or two more a packet at 115200 bit/s).
inline constexpr std::int64_t kWakeUpLatenessNanoseconds = 150'000;

class PacedWait {
 public:
  // For a read that ends at its length (`knownLength`), or at a stop byte (never paced).
  explicit PacedWait(bool knownLength) : knownLength_(knownLength) {}

  // Before the read's next wait: `stillNeeded` bytes to come, `grew` when it took bytes since
  // its last wait. How many byte times to sleep through; 0: wait on the port.
  long byteTimesToSleep(long stillNeeded, bool grew);
  // What the sleep byteTimesToSleep() asked for gave: `slept` byte times of it.
  void slept(long slept);

 private:
  bool knownLength_;
  bool sleptAWholePace_ = false;
  long planned_ = 0;
  long paceLeft_ = 0;  // byte times of a cut sleep still to sleep
};

// The sleep itself, on an open port (SerialServices::sleepWhileBytesArrive): hands queued
// output on, then sleeps for `bytes` byte times at the port's pace less
// kWakeUpLatenessNanoseconds, or to `nextTick` when that comes first, watching only `extraFd`.
// Gives the byte times slept: all of them (`bytes`) when it slept to the end, so that whatever has
// not come by then was held back on the way or sent late; fewer when something ended it sooner; 0
// when received bytes wait to be taken, and then it does not sleep. Empty when output waits for
// room, or on a line the paced sleep does not fit (pacedSleepFits, serial/line_rules.h: a
// network port): the caller waits on the port instead.
std::optional<long> sleepWhileBytesArrive(SerialPort& port, LineClock& clock, int extraFd,
                                          long bytes, std::int64_t nextTick);

}  // namespace paxlnk
