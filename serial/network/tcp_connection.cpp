#include "serial/network/tcp_connection.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "base/monotonic_time.h"
#include "base/stop_request.h"

namespace paxlnk {
namespace {

using Reason = ConnectFailure::Reason;

// Keepalive on an idle connection: the first probe after 10 s of silence, then one every 5 s,
// and the connection is given up after 3 unanswered, some 25 s after the far end vanished.
constexpr int kKeepAliveIdleSeconds = 10;
constexpr int kKeepAliveIntervalSeconds = 5;
constexpr int kKeepAliveProbes = 3;
// Data unacknowledged for this long ends the connection (the stage's ten-second attempts
// then see the line lost instead of waiting on a dead socket for the kernel's ~15 minutes).
constexpr unsigned kUserTimeoutMilliseconds = 30000;

struct AddressListDeleter {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

Reason reasonFor(int error) {
  switch (error) {
    case ECONNREFUSED:
      return Reason::kRefused;
    case ETIMEDOUT:
      return Reason::kNoAnswer;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
    case EADDRNOTAVAIL:
    case EAFNOSUPPORT:
      return Reason::kUnreachable;
  }
  return Reason::kOther;
}

// How much a failure says about the far end: the higher, the more it is worth reporting.
int weight(Reason reason) {
  switch (reason) {
    case Reason::kRefused:
      return 3;
    case Reason::kNoAnswer:
      return 2;
    case Reason::kOther:
    case Reason::kNameNotResolved:
      return 1;
    case Reason::kUnreachable:
      break;
  }
  return 0;
}

std::string numericAddress(const addrinfo& entry) {
  char host[NI_MAXHOST] = "";
  ::getnameinfo(entry.ai_addr, entry.ai_addrlen, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
  return host;
}

// One failed operation on one address.
ConnectFailure failed(std::string step, int error, std::string peer,
                      std::chrono::milliseconds bound) {
  return {reasonFor(error), std::move(step), error, std::move(peer), bound};
}

struct SocketOption {
  int level;
  int name;
  int value;
  const char* step;
};

// The options of a socket that carries a serial line (see connectTcp()). Set before connect()
// so that the connection has them from its first segment.
const SocketOption kLineOptions[] = {
    {IPPROTO_TCP, TCP_NODELAY, 1, "setsockopt TCP_NODELAY"},
    {SOL_SOCKET, SO_KEEPALIVE, 1, "setsockopt SO_KEEPALIVE"},
    {IPPROTO_TCP, TCP_KEEPIDLE, kKeepAliveIdleSeconds, "setsockopt TCP_KEEPIDLE"},
    {IPPROTO_TCP, TCP_KEEPINTVL, kKeepAliveIntervalSeconds, "setsockopt TCP_KEEPINTVL"},
    {IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes, "setsockopt TCP_KEEPCNT"},
    {IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(kUserTimeoutMilliseconds),
     "setsockopt TCP_USER_TIMEOUT"},
};

// Connects to one address by `deadline`; the socket, or the failure in `failure`.
// Whether the socket is connected to itself. A connection to a loopback port in the range the
// kernel gives out for outgoing connections, with nothing listening there, can be given that
// very port as its own and meet itself (TCP's simultaneous open): it then "succeeds", holds the
// port a server starting there would need, and echoes the computer's own bytes. Nothing
// listened, so it is told as refused.
bool connectedToItself(int socket) {
  sockaddr_storage local{};
  sockaddr_storage remote{};
  socklen_t localLength = sizeof local;
  socklen_t remoteLength = sizeof remote;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
      ::getpeername(socket, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0) {
    return false;
  }
  return localLength == remoteLength && std::memcmp(&local, &remote, localLength) == 0;
}

UniqueFd connectOnce(const addrinfo& entry, const timespec& deadline,
                     std::chrono::milliseconds bound, ConnectFailure& failure) {
  const std::string peer = numericAddress(entry);
  UniqueFd socket(::socket(entry.ai_family, entry.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                           entry.ai_protocol));
  if (!socket.valid()) {
    failure = failed("socket", errno, peer, bound);
    return {};
  }
  for (const SocketOption& option : kLineOptions) {
    if (::setsockopt(socket.get(), option.level, option.name, &option.value, sizeof option.value) !=
        0) {
      failure = failed(option.step, errno, peer, bound);
      return {};
    }
  }

  const auto connected = [&]() -> UniqueFd {
    if (!connectedToItself(socket.get())) return std::move(socket);
    failure = failed("connect", ECONNREFUSED, peer, bound);
    return {};
  };
  if (::connect(socket.get(), entry.ai_addr, entry.ai_addrlen) == 0) return connected();
  if (errno != EINPROGRESS) {
    failure = failed("connect", errno, peer, bound);
    return {};
  }
  pollfd writable{socket.get(), POLLOUT, 0};
  int ready = 0;
  while ((ready = pollUntil({&writable, 1}, deadline)) < 0 && errno == EINTR) {
    throwIfStopRequested();
  }
  if (ready < 0) {
    failure = failed("poll", errno, peer, bound);
    return {};
  }
  if (ready == 0) {
    failure = failed("connect", ETIMEDOUT, peer, bound);
    return {};
  }
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error != 0) {
    failure = failed("connect", error, peer, bound);
    return {};
  }
  return connected();
}

}  // namespace

ConnectOutcome connectTcp(const NetworkAddress& address, std::chrono::milliseconds bound) {
  ConnectOutcome outcome;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV | (address.hostForm == HostForm::kName ? 0 : AI_NUMERICHOST);
  addrinfo* found = nullptr;
  const int lookup =
      ::getaddrinfo(address.host.c_str(), std::to_string(address.port).c_str(), &hints, &found);
  AddressList addresses(found);
  if (lookup != 0) {
    outcome.failure = {Reason::kNameNotResolved, "getaddrinfo", lookup, {}, bound};
    if (lookup == EAI_SYSTEM) outcome.failure = failed("getaddrinfo", errno, {}, bound);
    return outcome;
  }

  std::vector<const addrinfo*> entries;
  for (const addrinfo* entry = addresses.get(); entry != nullptr; entry = entry->ai_next) {
    entries.push_back(entry);
  }
  const timespec start = monotonicNow();
  const std::int64_t boundNanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(bound).count();
  bool tried = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const timespec now = monotonicNow();
    const std::int64_t left = boundNanoseconds - nanosecondsBetween(start, now);
    if (left <= 0) break;
    const std::int64_t share = left / static_cast<std::int64_t>(entries.size() - i);
    ConnectFailure failure;
    UniqueFd socket = connectOnce(*entries[i], addNanoseconds(now, share), bound, failure);
    if (socket.valid()) {
      outcome.socket = std::move(socket);
      outcome.peer = numericAddress(*entries[i]);
      return outcome;
    }
    if (!tried || weight(failure.reason) > weight(outcome.failure.reason)) {
      outcome.failure = std::move(failure);
    }
    tried = true;
  }
  if (!tried) outcome.failure = failed("connect", ETIMEDOUT, {}, bound);
  return outcome;
}

}  // namespace paxlnk
