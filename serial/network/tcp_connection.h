#pragma once

#include <chrono>
#include <string>

#include "base/unique_fd.h"
#include "serial/network/network_address.h"

namespace paxlnk {

// How long a connection may take to open, all addresses of the host together: a few seconds,
// well inside the first of the protocol's ten-second reads. The lookup of a host name is the
// resolver's own affair (its timeouts are in /etc/resolv.conf) and comes before it.
inline constexpr std::chrono::milliseconds kConnectBound{5000};

// Why a connection was not made: the plain reason, the operation that failed with its errno
// (for a name that does not resolve, getaddrinfo's EAI_ code in place of an errno), and the
// numeric address it failed on.
struct ConnectFailure {
  enum class Reason {
    kNameNotResolved,  // getaddrinfo found no address
    kRefused,          // the host answered: nothing listens on that port
    kNoAnswer,         // nothing came back within the bound (or the kernel gave up first)
    kUnreachable,      // no route to the host, or an address family this machine lacks
    kOther,
  };
  Reason reason = Reason::kOther;
  std::string step;  // "getaddrinfo", "socket", "connect", "setsockopt TCP_NODELAY", ...
  int error = 0;
  std::string peer;  // "127.0.0.1", "::1"; empty when no address was tried
  std::chrono::milliseconds bound{0};
};

struct ConnectOutcome {
  UniqueFd socket;         // valid when connected
  ConnectFailure failure;  // filled when not
  std::string peer;        // the numeric address connected to
};

// Opens a TCP connection to `address` and makes it fit to carry a serial line:
// - the host is resolved with getaddrinfo, a numeric host as a number only (AI_NUMERICHOST:
//   it never becomes a name lookup). AI_ADDRCONFIG is not used: it looks only at addresses
//   other than loopback, so on a machine whose only IPv6 address is ::1 it would drop
//   [::1] and every IPv6 answer, while an address of a family this machine cannot use costs
//   only one quick failure below;
// - each address is tried in turn, non-blocking, with its share of what is left of `bound`
//   (the time left divided by the addresses still to try), so one that swallows its packets
//   cannot use up the time of the next;
// - the socket is non-blocking and close-on-exec, with TCP_NODELAY (a one-byte answer leaves
//   at once instead of waiting for Nagle's algorithm and the far end's delayed ACK),
//   SO_KEEPALIVE with short times (an idle connection whose far end vanished is noticed in
//   about half a minute) and TCP_USER_TIMEOUT of about 30 s (data left unacknowledged that
//   long ends the connection: Linux sends no keepalive while data waits, and this protocol
//   always has some on the way).
// When several addresses fail, the failure reported is the most telling one: a refusal (a
// host answered) before no answer, before any other error, before an unreachable address.
// A stop signal during the wait throws StopRequested; nothing stays open.
//
// The trap for whoever writes on the socket: a peer that reset the connection makes a
// write() raise SIGPIPE; send() with MSG_NOSIGNAL gives EPIPE instead.
ConnectOutcome connectTcp(const NetworkAddress& address,
                          std::chrono::milliseconds bound = kConnectBound);

}  // namespace paxlnk
