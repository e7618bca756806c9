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
      tasks_.push_back(std::move(task));
      waiting_.add();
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
  return !tasks_.empty();
}

void ConnectionPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
      waiting_.take();
      ++inService_;
    }
    task();
    std::lock_guard<std::mutex> lock(mutex_);
    --inService_;
  }
}

}  // namespace paxlnk::web
