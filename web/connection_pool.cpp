#include "web/connection_pool.h"

namespace paxlnk::web {
namespace {

// Set on the listening thread while it runs a turned-away connection's task.
thread_local bool turningAwayNow = false;

}  // namespace

ConnectionPool::ConnectionPool(std::size_t threads, std::size_t connections)
    : waiting_(EFD_SEMAPHORE), connections_(connections) {
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

bool ConnectionPool::turningAway() {
  return turningAwayNow;
}

void ConnectionPool::enqueue(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stopping_ && inService_ + tasks_.size() < connections_) {
      // A thread that waits for work takes it at once; only a task no thread is free for
      // waits, and is told to the threads holding idle or slow connections.
      const bool waits = idle_ == 0;
      if (waits) {
        ++waitingTasks_;
        waiting_.add();
      } else {
        --idle_;  // that thread's, from now
      }
      tasks_.push_back({std::move(task), waits});
      ready_.notify_one();
      return;
    }
  }
  turningAwayNow = true;
  task();
  turningAwayNow = false;
}

void ConnectionPool::shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
  }
  ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

bool ConnectionPool::othersWaiting() {
  std::lock_guard<std::mutex> lock(mutex_);
  return waitingTasks_ > 0;
}

void ConnectionPool::work() {
  for (;;) {
    Task task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ++idle_;
      ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) {
        --idle_;
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
      if (task.waited) {  // no thread was kept for it: this one was idle all the same
        --waitingTasks_;
        waiting_.take();
        --idle_;
      }
      ++inService_;
    }
    task.run();
    std::lock_guard<std::mutex> lock(mutex_);
    --inService_;
  }
}

}  // namespace paxlnk::web
