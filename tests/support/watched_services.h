#pragma once

#include <array>
#include <functional>
#include <string_view>
#include <utility>

#include "serial/serial_services.h"

namespace paxlnk::testing {

// The serial services as the protocol calls them, for a test to watch: each call is told to
// a hook first, with its name and its first value argument (the byte for SWTXCHAR, the ticks
// for SWWAIT, the bytes for sleepWhileBytesArrive, the port or the slot otherwise), so that a
// test can look at the program's state at that moment; and the timer slots' use is kept.
// Everything else is the inner services' own.
class WatchedServices final : public SerialServices {
 public:
  using Hook = std::function<void(std::string_view operation, long value)>;

  explicit WatchedServices(SerialServices& inner) : inner_(inner) {}

  void setServiceHook(Hook hook) { hook_ = std::move(hook); }
  // Whether a countdown started in the slot has not been removed since.
  bool timerRunning(int slot) const { return slot >= 0 && slot < kTimerSlots && running_[slot]; }
  // How often SWCRTTIMER found its slot busy.
  int timerConflicts() const { return timerConflicts_; }

  int SWOPENCOM(int port, int rxQueueSize, int txQueueSize) override {
    call("SWOPENCOM", port);
    return inner_.SWOPENCOM(port, rxQueueSize, txQueueSize);
  }
  std::optional<int> SWSETUART(int port, long speed, int parity, int dataBits,
                               int stopBits) override {
    call("SWSETUART", speed);
    return inner_.SWSETUART(port, speed, parity, dataBits, stopBits);
  }
  std::optional<int> SWCLOSECOM(int port, int options) override {
    call("SWCLOSECOM", port);
    return inner_.SWCLOSECOM(port, options);
  }
  std::optional<long> SWGETBAUD(int port) override {
    call("SWGETBAUD", port);
    return inner_.SWGETBAUD(port);
  }
  std::optional<int> SWFLUSHTX(int port) override {
    call("SWFLUSHTX", port);
    return inner_.SWFLUSHTX(port);
  }
  std::optional<int> SWFLUSHRX(int port) override {
    call("SWFLUSHRX", port);
    return inner_.SWFLUSHRX(port);
  }
  std::optional<int> SWTXCHAR(int port, int byte) override {
    call("SWTXCHAR", byte);
    return inner_.SWTXCHAR(port, byte);
  }
  std::optional<int> SWRXCHAR(int port) override {
    call("SWRXCHAR", port);
    return inner_.SWRXCHAR(port);
  }
  std::optional<bool> SWRXEMPTY(int port) override {
    call("SWRXEMPTY", port);
    return inner_.SWRXEMPTY(port);
  }
  std::optional<int> SWGRXCOUNT(int port) override {
    call("SWGRXCOUNT", port);
    return inner_.SWGRXCOUNT(port);
  }
  void sendQueued(int port) override {
    call("sendQueued", port);
    inner_.sendQueued(port);
  }
  std::optional<int> SWGTXSPACE(int port) override {
    call("SWGTXSPACE", port);
    return inner_.SWGTXSPACE(port);
  }
  void SWWAIT(int ticks) override {
    call("SWWAIT", ticks);
    inner_.SWWAIT(ticks);
  }
  int SWCRTTIMER(int slot, long ticks) override {
    call("SWCRTTIMER", slot);
    const int result = inner_.SWCRTTIMER(slot, ticks);
    if (result == SWCNOMEMORY) ++timerConflicts_;
    if (result == SWCSUCCESSFUL) running_[slot] = true;
    return result;
  }
  long SWGTIMER(int slot) override {
    call("SWGTIMER", slot);
    return inner_.SWGTIMER(slot);
  }
  int SWDSYTIMER(int slot) override {
    call("SWDSYTIMER", slot);
    const int result = inner_.SWDSYTIMER(slot);
    if (result == SWCSUCCESSFUL) running_[slot] = false;
    return result;
  }
  std::int64_t nanosecondsNow() override { return inner_.nanosecondsNow(); }
  std::optional<LineTiming> lineTiming(int port) override {
    call("lineTiming", port);
    return inner_.lineTiming(port);
  }
  void waitForActivity(int port, int extraFd) override {
    call("waitForActivity", port);
    inner_.waitForActivity(port, extraFd);
  }
  void waitForActivityUpTo(int port, int extraFd, long ticks) override {
    call("waitForActivityUpTo", port);
    inner_.waitForActivityUpTo(port, extraFd, ticks);
  }
  void waitForActivityUntil(int port, int extraFd, std::int64_t nanoseconds) override {
    call("waitForActivityUntil", port);
    inner_.waitForActivityUntil(port, extraFd, nanoseconds);
  }
  long sleepWhileBytesArrive(int port, int extraFd, long bytes) override {
    call("sleepWhileBytesArrive", bytes);
    return inner_.sleepWhileBytesArrive(port, extraFd, bytes);
  }
  std::string openFailure(int port) const override { return inner_.openFailure(port); }
  std::string lineFailure(int port) const override { return inner_.lineFailure(port); }
  std::vector<std::string> notices() const override { return inner_.notices(); }
  std::vector<std::string> takeLineEvents(int port) override { return inner_.takeLineEvents(port); }

 private:
  void call(std::string_view operation, long value) {
    if (hook_) hook_(operation, value);
  }

  SerialServices& inner_;
  Hook hook_;
  std::array<bool, kTimerSlots> running_{};
  int timerConflicts_ = 0;
};

// Whether a watched call is one of the waits a polling loop makes after a pass that took
// nothing.
inline bool isWait(std::string_view operation) {
  return operation == "waitForActivity" || operation == "waitForActivityUpTo" ||
         operation == "sleepWhileBytesArrive";
}

}  // namespace paxlnk::testing
