/*
 * Keeps one thread that has the outbox measured, sleeps for up to kOutboxMeasureLook and starts
 * again until a stop is asked. mutex_ guards both flags, and wake_ serves both directions: it
 * wakes the sleeping thread, and it tells stopBy that the thread has ended.
 */
#include "station/outbox_measurer.h"

#include <exception>

#include "base/stop_request.h"

namespace paxlnk {

OutboxMeasurer::OutboxMeasurer(Outbox& outbox, std::vector<std::string> ports, Clock clock)
    : outbox_(outbox), ports_(std::move(ports)), clock_(std::move(clock)) {
  // Started in the body, when the members run() uses are all built.
  thread_ = std::thread([this] { run(); });
}

OutboxMeasurer::~OutboxMeasurer() {
  stop();
}

void OutboxMeasurer::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool OutboxMeasurer::stopBy(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  if (!wake_.wait_until(lock, deadline, [this] { return ended_; })) return false;
  lock.unlock();
  if (thread_.joinable()) thread_.join();
  return true;
}

bool OutboxMeasurer::stopAsked() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopping_;
}

void OutboxMeasurer::run() {
  measureUntilStopped();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  wake_.notify_all();
}

void OutboxMeasurer::measureUntilStopped() {
  for (;;) {
    try {
      // mutex_ must be free during this call, since stopAsked locks it.
      outbox_.measureWaiting(ports_, clock_(), [this] { return stopAsked(); });
    } catch (const StopRequested&) {
      return;  // the measure under way is dropped; the file waits as it was
    } catch (const std::exception&) {
      // Memory ran out, say: the next look tries again.
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // A stop signal does not notify wake_, so a sleeping thread may see it only when the 500 ms
    // are over.
    if (wake_.wait_for(lock, kOutboxMeasureLook,
                       [this] { return stopping_ || stopSignal() != 0; })) {
      return;
    }
  }
}

}  // namespace paxlnk
