#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace paxlnk {

// After a stop, each port's thread has this long to end before the station exits without it.
inline constexpr std::chrono::seconds kPortStopDeadline{1};

// The station's port threads, each of which tells when it has ended, so that a stop waits
// for them with a deadline rather than for as long as the slowest takes: a port whose work
// does not hear the stop (a read on a hung file system, a fault of its own) cannot hold up
// the station's exit.
class PortThreads {
 public:
  PortThreads();
  ~PortThreads();  // joins the threads still running (none is left after joinBy)
  PortThreads(const PortThreads&) = delete;
  PortThreads& operator=(const PortThreads&) = delete;

  void start(std::function<void()> work);
  std::size_t size() const { return threads_.size(); }
  std::thread::native_handle_type handle(std::size_t index) {
    return threads_[index].native_handle();
  }

  // Joins every thread that ends by `deadline`; those that have not are detached and their
  // indexes returned, in order. Whatever such a thread uses must stay in place until the
  // process ends: the station exits without destroying anything then.
  std::vector<std::size_t> joinBy(std::chrono::steady_clock::time_point deadline);

 private:
  // Shared with the threads: a detached one may end after its PortThreads is gone.
  struct Ends {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> ended;  // guarded by mutex
  };
  std::shared_ptr<Ends> ends_;
  std::vector<std::thread> threads_;
};

}  // namespace paxlnk
