#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "web/http_address.h"
#include "web/status_snapshot.h"

namespace paxlnk::web {

// How the status server bounds what its clients may hold, each with why it is so.
namespace limits {
// Threads that serve connections, each one connection at a time; one that waits for the next
// request of an idle connection lets it go as soon as another connection waits.
inline constexpr std::size_t kThreads = 16;
// Connections served and waiting, together; one more is answered 503 at once and closed.
inline constexpr std::size_t kConnections = 128;
// Pages listening to /events at once (each holds a thread); one more is answered 503, and
// its page polls /api/status instead.
inline constexpr std::size_t kEventStreams = kThreads / 2;
// A request's head (its line and headers) must be whole within this, however it trickles in,
// and be no longer than kHeadBytes.
inline constexpr std::chrono::seconds kHeadTime{10};
inline constexpr std::size_t kHeadBytes = 32 * 1024;
// ... but while other connections wait for a thread, a head still coming after this is cut
// at once: clients that trickle hold a thread each for a second, not for kHeadTime.
inline constexpr std::chrono::seconds kHeadTimeWhenBusy{1};
// A connection with nothing more to ask is closed after this; as is one whose client takes
// no byte of the answer for kWriteTime.
inline constexpr std::chrono::seconds kIdleTime{5};
inline constexpr std::chrono::seconds kWriteTime{10};
inline constexpr std::size_t kRequestsPerConnection = 100;
// An /events stream with nothing new sends a comment this often: a client gone without a
// word is found out within kEventKeepAlive + kWriteTime.
inline constexpr std::chrono::seconds kEventKeepAlive{15};
// The most arrivals /api/arrivals lists of one day.
inline constexpr std::size_t kArrivalsPerDay = 10000;
}  // namespace limits

struct StatusServerSetup {
  HttpAddress address;
  std::optional<std::string> token;  // asked of every request when set
  StatusSource source;
  InboxLookup inbox;
  std::string journalPath;  // station.jsonl, for /api/arrivals
  // How often the source is read: the page, the JSON and the metrics are at most this old.
  std::chrono::milliseconds publishEvery{250};
};

// The station's status page, JSON API and metrics, on threads of their own: read-only (GET
// and HEAD), every answer from the latest snapshot (taken a few times a second, whatever the
// number of clients), the socket written with no lock of the station held. cpp-httplib reads
// and writes the protocol; this bounds its connections, their time and their size.
class StatusServer {
 public:
  explicit StatusServer(StatusServerSetup setup);
  ~StatusServer();
  StatusServer(const StatusServer&) = delete;
  StatusServer& operator=(const StatusServer&) = delete;

  // Listens and starts serving; false, with why, when the address cannot be listened on.
  bool start(std::string& error);
  // The port listened on (the one chosen, for port 0).
  int port() const { return port_; }
  // Stops serving: every connection closed, every thread joined. Called again, nothing.
  void stop();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
  std::thread listening_;
  int port_ = 0;
  bool started_ = false;
};

}  // namespace paxlnk::web
