#pragma once

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/serial_services.h"
#include "sim/virtual_link/scripted_keyboard.h"
#include "sim/virtual_link/terminal.h"
#include "sim/virtual_link/virtual_clock.h"

namespace paxlnk::sim {

enum class Side { Computer, Terminal };

// One byte on the line: who sent it and when it had fully arrived at the other end. A byte
// from the terminal that found the receive queue full (or the port closed) is lost.
struct LineByte {
  Micros time;
  Side from;
  unsigned char byte;
  bool lost = false;
};

// The serial and timer services over an in-memory line with virtual time. Port 0 (COM1) is
// the only port; it opens with SWOPENCOM, and the others refuse. Each byte takes 10 bit times
// at the set speed (8N1) in each direction; the computer's queued bytes reach the Terminal one
// by one as their time comes, and the terminal's bytes enter the receive queue the same way.
//
// Time moves only in SWWAIT, waitForActivity, sleepWhileBytesArrive and SWCLOSECOM: to the
// next tick, to the next byte arriving, or to the next key. Nothing blocks for real, and a program
// that stops answering still ends, bounded by its own countdowns. A polling loop that never waits
// would never see time move: after a million polls without a wait the link throws
// std::runtime_error, so such a fault fails a test instead of hanging it.
class VirtualLink final : public SerialServices {
 public:
  static constexpr int kPort = 0;

  explicit VirtualLink(VirtualClock& clock) : clock_(clock) {}

  void setTerminal(Terminal* terminal) { terminal_ = terminal; }
  // Keys of this keyboard end waitForActivity when the wait watches its descriptor.
  void setKeyboard(const ScriptedKeyboard* keyboard) { keyboard_ = keyboard; }

  // The terminal sends bytes, one after another at the line's speed, starting at `start` or
  // when its earlier bytes have left, whichever is later.
  void terminalSends(std::string_view bytes, Micros start);
  void terminalSends(std::string_view bytes) { terminalSends(bytes, clock_.now()); }
  // From now on the terminal's bytes reach the receive queue in bursts, as from a USB adapter
  // that hands over what it holds when its latency timer expires: each byte that comes off
  // the line is held until the next multiple of `period` (0: handed over as it comes).
  void holdIncomingFor(Micros period) { holdPeriod_ = period; }
  // What lineTiming() says the line is: by default hardware whose pace is real, as every byte
  // here takes its time; a test can make it a pseudo-terminal or a network port, whose pace
  // the program may not rely on.
  void setLineKind(LineKind kind) { kind_ = kind; }

  // Runs `event` when the line's time reaches `when` (a terminal's timer: a read that runs
  // out, an answer that goes out late); events of the same moment run in the order given.
  void at(Micros when, std::function<void(VirtualLink&)> event);

  // The far side goes away at `when` (now, if that has passed): bytes still on the way either
  // way are lost and the terminal hears nothing more. With a `reason`, as an unplugged adapter
  // or a closed pseudo-terminal, the port reports it: lineFailure() gives it from then on and
  // a wait that watches the port ends there. With none, as a cable pulled at the terminal's
  // end, the line just falls silent.
  void loseLineAt(Micros when, std::string reason);
  // The far side is back (a cradle plugged in again): bytes flow again, and the port, which
  // no SWOPENCOM opens while its line is gone, can be opened anew. A port still open on the
  // lost line keeps reporting the loss until it is closed.
  void restoreLine();

  Micros now() const { return clock_.now(); }
  Micros byteTime() const;

  // What went over the line, both directions, in arrival order. Long runs (benchmarks,
  // fuzzing) can stop keeping it.
  const std::vector<LineByte>& transcript() const { return transcript_; }
  void keepTranscript(bool keep) { keepTranscript_ = keep; }
  std::string sentBy(Side side) const;
  // State for assertions.
  int timerConflicts() const { return timerConflicts_; }  // SWCRTTIMER on a busy slot
  bool timerRunning(int slot) const;
  std::size_t receiveQueued() const { return received_.size(); }
  std::size_t transmitQueued() const { return outgoing_.size(); }

  // Called at the start of every service call with its name and its first value argument
  // (the byte for SWTXCHAR); lets a test look at the program's state at that moment.
  using ServiceHook = std::function<void(std::string_view operation, long value)>;
  void setServiceHook(ServiceHook hook) { hook_ = std::move(hook); }

  int SWOPENCOM(int port, int rxQueueSize, int txQueueSize) override;
  std::optional<int> SWSETUART(int port, long speed, int parity, int dataBits,
                               int stopBits) override;
  std::optional<int> SWCLOSECOM(int port, int options) override;
  std::optional<long> SWGETBAUD(int port) override;
  std::optional<int> SWFLUSHTX(int port) override;
  std::optional<int> SWFLUSHRX(int port) override;
  std::optional<int> SWTXCHAR(int port, int byte) override;
  std::optional<int> SWRXCHAR(int port) override;
  std::optional<bool> SWRXEMPTY(int port) override;
  std::optional<int> SWGRXCOUNT(int port) override;
  std::optional<int> SWGTXSPACE(int port) override;
  void SWWAIT(int ticks) override;
  int SWCRTTIMER(int slot, long ticks) override;
  long SWGTIMER(int slot) override;
  int SWDSYTIMER(int slot) override;
  std::int64_t nanosecondsNow() override { return now() * 1000; }
  std::optional<LineTiming> lineTiming(int port) override;
  void waitForActivity(int port, int extraFd) override;
  // Runs the line on for `bytes` byte times, the next tick or the next key, whichever comes
  // first, without stopping when a byte arrives.
  long sleepWhileBytesArrive(int port, int extraFd, long bytes) override;
  std::string openFailure(int port) const override;
  std::string lineFailure(int port) const override;

 private:
  struct TimedByte {
    Micros time;
    unsigned char byte;
  };

  bool isOpen(int port) const { return port == kPort && open_; }
  void call(std::string_view operation, long value = 0);
  void poll();
  // Runs the line up to `until`, byte by byte; with `stopAtInput`, stops early at the first
  // byte that enters the receive queue (with the bytes handed over at the same moment).
  void runUntil(Micros until, bool stopAtInput);
  std::optional<Micros> nextLineEvent() const;
  void moveTo(Micros time);
  void loseLine();
  // The end of a wait that lasts at most to the next tick: that, or the next key when the
  // wait watches the keyboard. Empty when a key is already waiting.
  std::optional<Micros> endOfWait(int extraFd) const;

  VirtualClock& clock_;
  Terminal* terminal_ = nullptr;
  const ScriptedKeyboard* keyboard_ = nullptr;
  ServiceHook hook_;

  bool open_ = false;
  long speed_ = 19200;
  std::size_t receiveCapacity_ = 0;
  std::size_t transmitCapacity_ = 0;
  std::deque<TimedByte> outgoing_;  // queued by the computer, with the time each arrives
  Micros outgoingLineFreeAt_ = 0;
  std::deque<TimedByte> incoming_;  // sent by the terminal, not yet arrived
  std::multimap<Micros, std::function<void(VirtualLink&)>> events_;
  Micros incomingLineFreeAt_ = 0;
  Micros holdPeriod_ = 0;
  LineKind kind_ = LineKind::SerialHardware;
  std::deque<unsigned char> received_;  // the receive queue
  std::vector<LineByte> transcript_;
  bool keepTranscript_ = true;

  std::array<std::optional<long>, kTimerSlots> timerEnd_{};  // tick at which each runs out
  int timerConflicts_ = 0;
  long pollsWithoutWait_ = 0;
  std::array<std::string, kPortCount> openFailures_;
  std::optional<Micros> lossAt_;
  std::string lossReason_;
  bool lineGone_ = false;
  std::string lineFailure_;
};

}  // namespace paxlnk::sim
