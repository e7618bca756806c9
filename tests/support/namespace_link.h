#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace paxlnk::testing {

// Two network namespaces of the test's own, a client's and a server's, joined by a veth pair
// (169.254.213.1 and .2, link-local: nothing routes them, and nothing of either namespace can
// leave the machine), for what loopback cannot show: a server that vanishes without a word,
// its packets dropped by nftables as a power cut or a pulled cable would.
//
// The namespaces have no names: each lives while a descriptor of it, or a socket made in
// it, is open, so nothing is left behind (no /run/netns entry, no interface), even when the
// test dies. A socket belongs to the namespace of the thread that made it: inClient() and
// inServer() run a piece of the test in one, and put the thread back after.
class NamespaceLink {
 public:
  // Why the link cannot be made here (no root, no `ip`, no `nft`, no veth): the test skips.
  struct Unavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  static constexpr const char* kClientAddress = "169.254.213.1";
  static constexpr const char* kServerAddress = "169.254.213.2";

  NamespaceLink();  // throws Unavailable
  NamespaceLink(const NamespaceLink&) = delete;
  NamespaceLink& operator=(const NamespaceLink&) = delete;

  template <typename Body>
  auto inClient(Body body) {
    const Visit visit(client_.get());
    return body();
  }
  template <typename Body>
  auto inServer(Body body) {
    const Visit visit(server_.get());
    return body();
  }

  // From now on the server's namespace takes in and sends out nothing (nftables, policy
  // drop on input and output): its host is gone, and no reset or ICMP message says so.
  void dropEverything();

 private:
  // The calling thread in namespace `fd` for its lifetime.
  class Visit {
   public:
    explicit Visit(int fd);
    ~Visit();
    Visit(const Visit&) = delete;
    Visit& operator=(const Visit&) = delete;

   private:
    UniqueFd home_;
  };

  // Runs `program` with `arguments` in namespace `fd`, `passedFd` (when >= 0) as its
  // descriptor 3; throws std::runtime_error with its output when it fails.
  void run(int fd, const std::string& program, const std::vector<std::string>& arguments,
           int passedFd = -1);

  std::string ip_;
  std::string nft_;
  UniqueFd client_;
  UniqueFd server_;
};

}  // namespace paxlnk::testing
