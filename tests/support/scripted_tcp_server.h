#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/unique_fd.h"
#include "serial/network/network_address.h"
#include "support/telnet_bytes.h"

namespace paxlnk::testing {

// One thing the scripted server does on its connection.
struct ServerStep {
  enum class Kind {
    kSend,    // write `bytes` in one write(): one TCP segment (TCP_NODELAY is on)
    kPause,   // send nothing for `time`: an answer that is late, or never comes
    kStall,   // neither send nor read for `time`: the client's bytes pile up in the sockets
    kExpect,  // wait up to `time` until the client has sent `bytes` (after what matched before)
    kClose,   // end the connection in order (FIN); what the client still sends is kept
    kReset,   // close it with a reset (RST), as a server killed with the connection open
    kFlood,   // send `bytes` again and again for `time`, one copy each `gap` (0: as fast as
              // the client takes them); a client that goes away ends it, and is no problem
  };
  Kind kind = Kind::kPause;
  Octets bytes;
  std::chrono::milliseconds time{0};
  std::chrono::milliseconds gap{0};
};

inline ServerStep sendBytes(Octets bytes) {
  return {ServerStep::Kind::kSend, std::move(bytes), {}};
}
inline ServerStep pause(std::chrono::milliseconds time) {
  return {ServerStep::Kind::kPause, {}, time};
}
inline ServerStep stall(std::chrono::milliseconds time) {
  return {ServerStep::Kind::kStall, {}, time};
}
inline ServerStep expectBytes(Octets bytes,
                              std::chrono::milliseconds within = std::chrono::seconds(2)) {
  return {ServerStep::Kind::kExpect, std::move(bytes), within};
}
inline ServerStep closeConnection() {
  return {ServerStep::Kind::kClose, {}, {}};
}
inline ServerStep resetConnection() {
  return {ServerStep::Kind::kReset, {}, {}};
}
inline ServerStep flood(Octets bytes, std::chrono::milliseconds time,
                        std::chrono::milliseconds gap = std::chrono::milliseconds(0)) {
  return {ServerStep::Kind::kFlood, std::move(bytes), time, gap};
}
// `unit` `times` over, one after another: a flood's or a long subnegotiation's bytes.
inline Octets repeated(const Octets& unit, std::size_t times) {
  Octets all;
  for (std::size_t i = 0; i < times; ++i) all.insert(all.end(), unit.begin(), unit.end());
  return all;
}
// `segments` as separate segments with `gap` between them, so that the client's reads see
// them apart.
std::vector<ServerStep> sendInSegments(const std::vector<Octets>& segments,
                                       std::chrono::milliseconds gap);

// A script made of steps and runs of steps, in order: steps(handshake(), sendBytes(...), ending()).
template <typename... Parts>
std::vector<ServerStep> steps(Parts... parts) {
  std::vector<ServerStep> all;
  (
      [&](auto part) {
        if constexpr (std::is_same_v<decltype(part), ServerStep>) {
          all.push_back(part);
        } else {
          all.insert(all.end(), part.begin(), part.end());
        }
      }(parts),
      ...);
  return all;
}

// A TCP server on loopback for one client, at a port the kernel chose, playing a script of
// steps in a thread of its own: what an RFC 2217 server would not do on demand (an answer that
// never comes, an IAC split across segments, option requests in the middle of a packet, a
// reset) becomes a row of a table. Everything the client sends is kept, during the script and
// after it until the client closes or the server is destroyed.
class ScriptedTcpServer {
 public:
  enum class Family { kIPv4, kIPv6 };

  // Listens at once (port() is known on return); throws std::runtime_error when it cannot,
  // e.g. on ::1 in a machine without IPv6. `ipv4` is where an IPv4 server listens: loopback,
  // or an address in a network namespace of the test's own (made by the calling thread).
  explicit ScriptedTcpServer(std::vector<ServerStep> script, Family family = Family::kIPv4,
                             const std::string& ipv4 = "127.0.0.1");
  ~ScriptedTcpServer();
  ScriptedTcpServer(const ScriptedTcpServer&) = delete;
  ScriptedTcpServer& operator=(const ScriptedTcpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // This server as a port word's address: 127.0.0.1 (or where it listens) or ::1, numeric.
  NetworkAddress address(NetworkProtocol protocol) const;

  // Waits up to `timeout` for the script's last step to be done; whether it was.
  bool finished(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // What did not go as the script says (an expectation not met in its time, a write that
  // failed); empty when everything did.
  std::string problems() const;
  // Everything the client sent so far.
  Octets received() const;

 private:
  void run();
  bool acceptClient();
  void play(const ServerStep& step);
  void playFlood(const ServerStep& step);
  // Takes what the client has sent, without waiting; false when the connection ended.
  bool collectAvailable();
  // Keeps what the client sends until `stopWhen` holds (checked after each read): true then;
  // false at `until`, at the end of the connection, or when the server is stopping.
  template <typename Condition>
  bool collectUntil(std::chrono::steady_clock::time_point until, Condition stopWhen);
  void note(const std::string& problem);

  std::vector<ServerStep> script_;
  Family family_;
  std::string ipv4_;
  UniqueFd listener_;
  UniqueFd connection_;
  UniqueFd stop_;  // an eventfd: written by the destructor, ends every wait of the thread
  std::uint16_t port_ = 0;
  std::size_t matched_ = 0;  // received bytes that an expectation has matched so far

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Octets received_;
  std::string problems_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace paxlnk::testing
