/*
 * Loops over write(2) until every byte is taken or a real error ends it, blocking as long as that
 * needs.
 */
#include "ui/descriptor_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace paxlnk {

std::string writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Someone made the descriptor non-blocking: wait until the terminal takes more.
      pollfd ready{fd, POLLOUT, 0};
      // A signal during the wait is no failure: the loop simply tries the write again.
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return std::strerror(errno);
    } else {
      // A write of zero bytes ends the loop too, rather than repeating forever.
      return written < 0 ? std::strerror(errno) : "nothing written";
    }
  }
  return {};
}

}  // namespace paxlnk
