#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "station/outbox.h"

namespace paxlnk {

// How often the outbox is looked at for files to measure.
inline constexpr std::chrono::milliseconds kOutboxMeasureLook{500};

// The station's thread that measures the outbox's files before any call comes
// (Outbox::measureWaiting), a look every kOutboxMeasureLook. Ends within a read of 64 KiB of
// stop(), or of a stop signal; what could not be measured is measured by the next run.
class OutboxMeasurer {
 public:
  using Clock = std::function<WallTime()>;

  OutboxMeasurer(Outbox& outbox, std::vector<std::string> ports, Clock clock);
  ~OutboxMeasurer();  // stops and joins
  OutboxMeasurer(const OutboxMeasurer&) = delete;
  OutboxMeasurer& operator=(const OutboxMeasurer&) = delete;

  void stop();
  // Asks it to stop and waits until `deadline` at most: true once it has ended. False when
  // its read has not come back by then (a hung file system): it is left running, and
  // everything it uses, this object too, must stay in place until the process ends.
  bool stopBy(std::chrono::steady_clock::time_point deadline);

 private:
  void run();
  void measureUntilStopped();
  bool stopAsked();

  Outbox& outbox_;
  const std::vector<std::string> ports_;
  const Clock clock_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;  // guarded by mutex_
  bool ended_ = false;     // guarded by mutex_
  std::thread thread_;
};

}  // namespace paxlnk
