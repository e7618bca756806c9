#pragma once

// Makes every open of a file observable, through whatever path or link it comes: a test that
// says "nothing opened this tty" watches the device node itself.

#include <sys/inotify.h>

#include <stdexcept>
#include <string>

#include "base/unique_fd.h"

namespace paxlnk::testing {

class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path) : events_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (!events_.valid() || ::inotify_add_watch(events_.get(), path.c_str(), IN_OPEN) < 0) {
      throw std::runtime_error("cannot watch " + path);
    }
  }

  // Whether the file was opened since the watch began (or since the last call), by any
  // process: the kernel records the open on the file's inode.
  bool opened() {
    alignas(inotify_event) char events[4096];
    bool any = false;
    while (::read(events_.get(), events, sizeof events) > 0) any = true;
    return any;
  }

 private:
  UniqueFd events_;
};

}  // namespace paxlnk::testing
