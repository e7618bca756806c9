#pragma once

#include <unistd.h>

#include <deque>
#include <optional>
#include <string_view>

#include "base/keyboard.h"
#include "ui/terminal_mode.h"
#include "ui/tick_source.h"

namespace paxlnk {

// The keyboard on a descriptor (stdin).
//
// On a terminal, keys are taken one by one without echo (TerminalMode). A lone Esc byte is
// the Esc key; an escape sequence that arrives in the same read (ESC [ ... or ESC O ..., as
// the arrow and function keys send) is one key that is not Esc, with a code from
// kSequenceKeys on. On anything else (a pipe, a file) every byte is a key, in order, without
// sequence parsing; at the end of the input (or a closed descriptor) no key is pending from
// then on and pollFd() gives -1. A NUL byte is no key.
//
// Reading costs a system call, and the program polls for keys on every pass of its waiting
// loops, so the descriptor is read only when the keys read ahead are used up and a new tick
// has begun since the last read: at most one read per tick, and a key shows within a tick.
// pollFd() offers the descriptor to at most one wait per tick, also after a read in that
// tick: a wait that outlasts the tick (a long silence on the line) must still end when a key
// comes. A key that comes in the tick of the last read wakes that one wait; the loop takes it
// in the next tick, and it cannot spin on it meanwhile, since no other wait of the tick is
// offered the descriptor.
//
// While the program is stopped or runs in the background the keyboard is off: no key mode,
// no read (a background read from the terminal would stop the program with SIGTTIN), no
// descriptor offered, no key pending. Input that is not a terminal is never off.
class TerminalKeyboard final : public Keyboard {
 public:
  // Codes of escape sequences: kSequenceKeys + the final byte for ESC [ ..., and
  // kSequenceKeys + 128 + the final byte for ESC O ... (the final byte is 0 when the read
  // ended before it).
  static constexpr int kSequenceKeys = 256;

  // `readTicks` paces the reads (asked on every take of a key, so it should be cheap);
  // `ticks` paces the offers of the descriptor to waits. Without `readTicks`, `ticks` paces
  // both.
  // `on` false: the keyboard starts off, until resume() (a program started in the
  // background).
  explicit TerminalKeyboard(int fd = STDIN_FILENO, TickSource ticks = monotonicTick,
                            TickSource readTicks = {}, bool on = true);

  int pollFd() const override;
  // The terminal's original settings back (also done on destruction).
  void restore() { mode_.restore(); }
  // Off, with the terminal's original settings back: before the program stops.
  void suspend();
  // Off, leaving the terminal's settings as they are: in the background, where the shell
  // has set its own.
  void release();
  // On again, with the key mode set anew: back in the foreground.
  void resume();
  // Why the terminal mode could not be set or put back; empty when it could.
  const std::string& modeFailure() const { return mode_.failure(); }
  // True once the input has ended (only for a descriptor that is not a terminal, or a
  // terminal that went away).
  bool ended() const { return ended_; }

 protected:
  int nextPendingKey() override;

 private:
  bool readDue(long tick) const;
  void readAhead(long tick);
  void takeKeys(std::string_view bytes);

  int fd_;
  bool terminal_;
  bool on_;
  TerminalMode mode_;
  TickSource ticks_;
  TickSource readTicks_;
  std::deque<int> pending_;
  std::optional<long> lastReadTick_;
  mutable std::optional<long> lastOfferTick_;
  bool ended_ = false;
};

}  // namespace paxlnk
