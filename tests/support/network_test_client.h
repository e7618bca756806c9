#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "base/unique_fd.h"
#include "serial/network/network_address.h"
#include "serial/network/rfc2217_session.h"
#include "serial/network/telnet_event.h"
#include "support/telnet_bytes.h"

namespace paxlnk::testing {

// The client's end of a network port in a test, doing what a network line device will: it
// owns the socket that connectTcp() made, feeds every segment it reads to the RFC 2217
// session (tcp:// has none: bytes pass as they are), keeps the data, writes the session's
// output at once, and keeps every byte read off the socket and every event for a trace.
class NetworkTestClient {
 public:
  // How the connection stands: open, closed by the far end in order, or ended by an error
  // (a reset; endError() says which).
  enum class End { kOpen, kClosed, kReset };

  // Connects and, for rfc2217://, starts the negotiation; throws std::runtime_error with the
  // plain explanation when the connection is not made.
  explicit NetworkTestClient(const NetworkAddress& address);

  // Null for a raw TCP port.
  Rfc2217Session* session() { return session_.get(); }
  // Writes `data` as line data (through the session for RFC 2217).
  void send(const Octets& data);
  // Writes whatever the session has queued (after configureLine(), purge()).
  void flush();

  // Reads, feeds and answers until `done()` holds or `timeout` passes; whether `done()` held.
  // `done()` is looked at after each read and every 10 ms, after the connection's end too.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Pumps until `count` data bytes are in hand (or `timeout`), and takes them (or all there
  // are, when fewer came).
  Octets receive(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(2));

  const Octets& data() const { return data_; }
  // Every byte read from the socket, Telnet commands included, and how each read split them.
  const Octets& wire() const { return wire_; }
  std::size_t reads() const { return reads_; }
  const std::vector<TelnetEvent>& events() const { return events_; }
  End end() const { return end_; }
  int endError() const { return endError_; }
  int socket() const { return socket_.get(); }

 private:
  void readOnce();
  void writeAll(const Octets& bytes);
  void takeEvents();

  UniqueFd socket_;
  std::unique_ptr<Rfc2217Session> session_;
  Octets data_;
  Octets wire_;
  std::size_t reads_ = 0;
  std::vector<TelnetEvent> events_;
  End end_ = End::kOpen;
  int endError_ = 0;
};

}  // namespace paxlnk::testing
