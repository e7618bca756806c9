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
class WatchedServices final : public SerialServicesWrapper {
 public:
  using Hook = std::function<void(std::string_view operation, long value)>;

  explicit WatchedServices(SerialServices& inner) : SerialServicesWrapper(inner) {}

  void setServiceHook(Hook hook) { hook_ = std::move(hook); }
  // Whether a countdown started in the slot has not been removed since.
  bool timerRunning(int slot) const { return slot >= 0 && slot < kTimerSlots && running_[slot]; }
  // How often SWCRTTIMER found its slot busy.
  int timerConflicts() const { return timerConflicts_; }

  int SWOPENCOM(int port, int rxQueueSize, int txQueueSize) override {
    call("SWOPENCOM", port);
    return target().SWOPENCOM(port, rxQueueSize, txQueueSize);
  }
  std::optional<int> SWSETUART(int port, long speed, int parity, int dataBits,
                               int stopBits) override {
    call("SWSETUART", speed);
    return target().SWSETUART(port, speed, parity, dataBits, stopBits);
  }
  std::optional<int> SWCLOSECOM(int port, int options) override {
    call("SWCLOSECOM", port);
    return target().SWCLOSECOM(port, options);
  }
  std::optional<long> SWGETBAUD(int port) override {
    call("SWGETBAUD", port);
    return target().SWGETBAUD(port);
  }
  std::optional<int> SWFLUSHTX(int port) override {
    call("SWFLUSHTX", port);
    return target().SWFLUSHTX(port);
  }
  std::optional<int> SWFLUSHRX(int port) override {
    call("SWFLUSHRX", port);
    return target().SWFLUSHRX(port);
  }
  std::optional<int> SWTXCHAR(int port, int byte) override {
    call("SWTXCHAR", byte);
    return target().SWTXCHAR(port, byte);
  }
  std::optional<int> SWRXCHAR(int port) override {
    call("SWRXCHAR", port);
    return target().SWRXCHAR(port);
  }
  std::optional<bool> SWRXEMPTY(int port) override {
    call("SWRXEMPTY", port);
    return target().SWRXEMPTY(port);
  }
  std::optional<int> SWGRXCOUNT(int port) override {
    call("SWGRXCOUNT", port);
    return target().SWGRXCOUNT(port);
  }
  void sendQueued(int port) override {
    call("sendQueued", port);
    target().sendQueued(port);
  }
  std::optional<int> SWGTXSPACE(int port) override {
    call("SWGTXSPACE", port);
    return target().SWGTXSPACE(port);
  }
  void SWWAIT(int ticks) override {
    call("SWWAIT", ticks);
    target().SWWAIT(ticks);
  }
  int SWCRTTIMER(int slot, long ticks) override {
    call("SWCRTTIMER", slot);
    const int result = target().SWCRTTIMER(slot, ticks);
    if (result == SWCNOMEMORY) ++timerConflicts_;
    if (result == SWCSUCCESSFUL) running_[slot] = true;
    return result;
  }
  long SWGTIMER(int slot) override {
    call("SWGTIMER", slot);
    return target().SWGTIMER(slot);
  }
  int SWDSYTIMER(int slot) override {
    call("SWDSYTIMER", slot);
    const int result = target().SWDSYTIMER(slot);
    if (result == SWCSUCCESSFUL) running_[slot] = false;
    return result;
  }
  std::optional<LineTiming> lineTiming(int port) override {
    call("lineTiming", port);
    return target().lineTiming(port);
  }
  void waitForActivity(int port, int extraFd) override {
    call("waitForActivity", port);
    target().waitForActivity(port, extraFd);
  }
  void waitForActivityUpTo(int port, int extraFd, long ticks) override {
    call("waitForActivityUpTo", port);
    target().waitForActivityUpTo(port, extraFd, ticks);
  }
  void waitForActivityUntil(int port, int extraFd, std::int64_t nanoseconds) override {
    call("waitForActivityUntil", port);
    target().waitForActivityUntil(port, extraFd, nanoseconds);
  }
  long sleepWhileBytesArrive(int port, int extraFd, long bytes) override {
    call("sleepWhileBytesArrive", bytes);
    return target().sleepWhileBytesArrive(port, extraFd, bytes);
  }

 private:
  void call(std::string_view operation, long value) {
    if (hook_) hook_(operation, value);
  }

  Hook hook_;
  std::array<bool, kTimerSlots> running_{};
  int timerConflicts_ = 0;
};

// Whether a watched call is one of the waits a polling loop makes after a pass that took
// nothing.
inline bool isWait(std::string_view operation) {
  return operation == "waitForActivity" || operation == "waitForActivityUpTo" ||
         operation == "waitForActivityUntil" || operation == "sleepWhileBytesArrive";
}

}  // namespace paxlnk::testing
