#pragma once

#include "serial/serial_services.h"

namespace paxlnk {

// Timer slot 1 belongs to the waits for a reply or a packet (BUFF2STRIN, SEND4ACK); the
// discarding of a bad packet's remains runs between them on its own slot. The data stage's
// figures keep a countdown on a third slot for its whole length, as their stopwatch.
inline constexpr int kReadTimerSlot = 1;
inline constexpr int kResyncTimerSlot = 2;
inline constexpr int kFiguresTimerSlot = 3;

// A countdown in one timer slot, removed on every way out of the scope that started it (an
// outcome, Esc, or a stop request thrown from a wait), so the slot is free after every call.
class Countdown {
 public:
  Countdown(SerialServices& serial, int slot, long ticks) : serial_(serial), slot_(slot) {
    serial_.SWCRTTIMER(slot_, ticks);
  }
  ~Countdown() { serial_.SWDSYTIMER(slot_); }
  Countdown(const Countdown&) = delete;
  Countdown& operator=(const Countdown&) = delete;

  long ticksLeft() const { return serial_.SWGTIMER(slot_); }

 private:
  SerialServices& serial_;
  int slot_;
};

}  // namespace paxlnk
