#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "web/event_fd.h"

namespace paxlnk::web {

// The status server's threads, as cpp-httplib's task queue: each takes the next accepted
// connection and serves it to its end. Bounded where the library's own pool is not: past
// the limit of connections served and waiting, a connection's task runs at once on the
// listening thread, which answers it 503 and closes it, so that a flood holds nothing.
class ConnectionPool final : public httplib::TaskQueue {
 public:
  // `threads` threads; past `connections` served and waiting, a connection is turned away.
  ConnectionPool(std::size_t threads, std::size_t connections);
  ~ConnectionPool() override { shutdown(); }

  void enqueue(std::function<void()> task) override;
  void shutdown() override;
  // True on the listening thread while it runs the task of a connection turned away: the
  // connection is to be answered 503 and closed at once.
  static bool turningAway();

  // Readable while a connection waits for a thread (every thread is busy).
  int waitingFd() const { return waiting_.fd(); }
  bool othersWaiting();

 private:
  struct Task {
    std::function<void()> run;
    bool waited = false;  // no thread was free for it when it came
  };
  void work();

  EventFd waiting_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> tasks_;        // guarded by mutex_
  std::size_t inService_ = 0;     // guarded by mutex_
  std::size_t idle_ = 0;          // threads waiting for a task and not yet given one
  std::size_t waitingTasks_ = 0;  // tasks that came when no thread was free
  bool stopping_ = false;         // guarded by mutex_
  const std::size_t connections_;
  std::vector<std::thread> threads_;
};

}  // namespace paxlnk::web
