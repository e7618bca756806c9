#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace paxlnk::testing {

// What a renderer wrote, write() by write(): a sequenced-packet socket keeps every write as one
// message, so a test can hold a refresh to being one write.
struct CapturedWrites {
  CapturedWrites() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0); }
  ~CapturedWrites() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  CapturedWrites(const CapturedWrites&) = delete;
  CapturedWrites& operator=(const CapturedWrites&) = delete;

  // The writes since the last take, in order.
  std::vector<std::string> take() {
    std::vector<std::string> writes;
    std::string buffer(1 << 20, '\0');
    for (ssize_t size; (size = ::recv(fds[1], buffer.data(), buffer.size(), MSG_DONTWAIT)) > 0;) {
      writes.push_back(buffer.substr(0, static_cast<std::size_t>(size)));
    }
    return writes;
  }

  int fds[2] = {-1, -1};
};

}  // namespace paxlnk::testing
