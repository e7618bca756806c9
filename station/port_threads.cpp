/*
 * Runs work on threads of its own and, at a stop, waits for them against a deadline. start() gives
 * a thread one index into both threads_ and the ended flags, the thread raises its flag under the
 * mutex as it leaves, and joinBy() sleeps until the flags are up or time is out.
 */
#include "station/port_threads.h"

#include <algorithm>

namespace paxlnk {

PortThreads::PortThreads() : ends_(std::make_shared<Ends>()) {}

PortThreads::~PortThreads() {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void PortThreads::start(std::function<void()> work) {
  std::size_t index = 0;
  {
    std::lock_guard<std::mutex> lock(ends_->mutex);
    index = ends_->ended.size();
    // The slot exists before its thread does, because the thread writes ended[index] as it leaves.
    ends_->ended.push_back(false);
  }
  threads_.emplace_back([ends = ends_, index, work = std::move(work)] {
    // However the work ends, a stop's wait hears of it (an exception would end the process
    // anyway, the work's own wrapper catches them).
    struct Told {
      Ends& ends;
      std::size_t index;
      ~Told() {
        {
          std::lock_guard<std::mutex> lock(ends.mutex);
          ends.ended[index] = true;
        }
        ends.changed.notify_all();
      }
    } told{*ends, index};
    work();
  });
}

std::vector<std::size_t> PortThreads::joinBy(std::chrono::steady_clock::time_point deadline) {
  {
    std::unique_lock<std::mutex> lock(ends_->mutex);
    ends_->changed.wait_until(lock, deadline, [this] {
      return std::all_of(ends_->ended.begin(), ends_->ended.end(), [](bool e) { return e; });
    });
  }
  std::vector<std::size_t> late;
  for (std::size_t i = 0; i < threads_.size(); ++i) {
    bool ended = false;
    {
      std::lock_guard<std::mutex> lock(ends_->mutex);
      // Read again after the wait, so a thread that ended just past the deadline is still joined.
      ended = ends_->ended[i];
    }
    if (!threads_[i].joinable()) continue;
    if (ended) {
      threads_[i].join();
    } else {
      threads_[i].detach();
      late.push_back(i);
    }
  }
  return late;
}

}  // namespace paxlnk
