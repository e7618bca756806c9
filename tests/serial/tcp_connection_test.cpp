// Opening a network port's connection, on loopback only: the socket a serial line needs, a
// refused port, a host that never answers, an address the resolver rejects, a stop signal
// while waiting; and how each failure reads.
#include "serial/network/tcp_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "base/stop_request.h"
#include "serial/network/connect_failure_text.h"

namespace paxlnk::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Reason = ConnectFailure::Reason;

// A TCP socket bound to a loopback port the kernel chose; listening with `backlog` unless
// it is negative (then bound only: nothing accepts there, and nobody else can take the port).
struct LoopbackSocket {
  // Construction never throws on a socket error. It leaves usable false instead, so a test checks
  // usable before it relies on the port.
  LoopbackSocket(int family, int backlog) {
    fd = UniqueFd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Zeroed storage leaves the port at 0, which is what makes bind pick a free one.
    // sockaddr_storage is large and aligned enough for either family.
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET) {
      auto& v4 = reinterpret_cast<sockaddr_in&>(address);
      v4.sin_family = AF_INET;
      v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof v4;
    } else {
      auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
      v6.sin6_family = AF_INET6;
      v6.sin6_addr = in6addr_loopback;
      length = sizeof v6;
    }
    // The chain stops at its first failure, and its order matters: getsockname comes last because
    // it overwrites address with the port that bind chose. A family this machine lacks gives no
    // valid socket and ends the chain at once.
    usable = fd.valid() && ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) == 0 &&
             (backlog < 0 || ::listen(fd.get(), backlog) == 0) &&
             ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0;
    // When the chain stopped early, address still holds port 0, so port is 0 as well.
    port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(address).sin_port
                                   : reinterpret_cast<sockaddr_in6&>(address).sin6_port);
  }
  // The port stays taken for as long as this socket is open, so a test keeps the whole struct
  // alive until it has finished connecting.
  UniqueFd fd;
  bool usable = false;
  std::uint16_t port = 0;
};

NetworkAddress loopback(std::uint16_t port) {
  return {NetworkProtocol::kRfc2217, "127.0.0.1", HostForm::kIPv4, port};
}

// A listener that accepts nothing and whose queue of one is taken by a first connection:
// the kernel drops every further SYN, so a second connection gets no answer at all, as from a
// host that swallows its packets.
struct SilentListener {
  // On Linux a backlog of 0 still leaves room for one finished connection. The first connect takes
  // that place, and since nothing calls accept it is never freed.
  SilentListener() : listener(AF_INET, 0) {
    const ConnectOutcome first = connectTcp(loopback(listener.port), 2s);
    // The outcome is const and ends with this constructor, so a duplicate descriptor keeps the
    // first connection open. If that connect failed there is nothing to duplicate, and the tests
    // see it as an invalid filler.
    filler = UniqueFd(::dup(first.socket.get()));
  }
  LoopbackSocket listener;
  UniqueFd filler;
};

// The preset -1 survives a failed query, and it differs from every value expected below, so a
// failure cannot pass for a setting.
int intOption(int fd, int level, int name) {
  int value = -1;
  socklen_t length = sizeof value;
  ::getsockopt(fd, level, name, &value, &length);
  return value;
}

// The family picks the listener and has to match what the address leads to. The peer is the
// numeric address expected after the lookup, so localhost gives 127.0.0.1.
struct Loopback {
  const char* what;
  int family;
  NetworkAddress address;  // its port filled in by the test
  const char* peer;
  friend void PrintTo(const Loopback& c, std::ostream* os) { *os << c.what; }
};

class LoopbackConnectTest : public ::testing::TestWithParam<Loopback> {};

TEST_P(LoopbackConnectTest, GivesANonBlockingSocketWithTheLinesOptions) {
  const Loopback& c = GetParam();
  // The kernel completes the handshake into this queue by itself, so connectTcp can return before
  // the same thread gets round to accept.
  LoopbackSocket listener(c.family, 1);
  if (!listener.usable) GTEST_SKIP() << "no " << c.what << " loopback on this machine";
  NetworkAddress address = c.address;
  address.port = listener.port;

  const ConnectOutcome outcome = connectTcp(address);
  ASSERT_TRUE(outcome.socket.valid()) << explainConnectFailure(outcome.failure, address);
  EXPECT_EQ(outcome.peer, c.peer);
  const int fd = outcome.socket.get();
  // Non-blocking is a status flag of the open socket and close-on-exec a flag of the descriptor,
  // hence the two different fcntl queries.
  EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_NODELAY), 1);
  EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
  // The keepalive times are in seconds but TCP_USER_TIMEOUT is in milliseconds. An idle connection
  // is probed after 10 s and then every 5 s, while sent data may stay unacknowledged for 30000 ms,
  // which is 30 s.
  EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 10);
  EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 5);
  EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPCNT), 3);
  EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), 30000);

  // The connection is real: what one end writes, the other reads.
  UniqueFd accepted(::accept(listener.fd.get(), nullptr, nullptr));
  ASSERT_TRUE(accepted.valid());
  ASSERT_EQ(::write(accepted.get(), "\xFF", 1), 1);
  // The socket is non-blocking, so a read straight after the write could find nothing yet and
  // fail. Waiting up to 2 s for input removes that race.
  pollfd readable{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&readable, 1, 2000), 1);
  std::uint8_t byte = 0;
  EXPECT_EQ(::read(fd, &byte, 1), 1);
  EXPECT_EQ(byte, 0xFF);
}

// The text in `what` becomes part of the test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Addresses, LoopbackConnectTest,
    ::testing::Values(
        Loopback{"IPv4",
                 AF_INET,
                 {NetworkProtocol::kRawTcp, "127.0.0.1", HostForm::kIPv4, 0},
                 "127.0.0.1"},
        Loopback{"IPv6", AF_INET6, {NetworkProtocol::kRfc2217, "::1", HostForm::kIPv6, 0}, "::1"},
        // From /etc/hosts: the lookup stays on this machine.
        Loopback{"localhost",
                 AF_INET,
                 {NetworkProtocol::kRfc2217, "localhost", HostForm::kName, 0},
                 "127.0.0.1"}),
    [](const auto& test) { return std::string(test.param.what); });

TEST(ConnectFailureTest, APortNobodyListensOnIsRefused) {
  LoopbackSocket boundOnly(AF_INET, -1);
  ASSERT_TRUE(boundOnly.usable);
  const NetworkAddress address = loopback(boundOnly.port);
  const auto start = Clock::now();
  const ConnectOutcome outcome = connectTcp(address);
  EXPECT_LT(Clock::now() - start, 1s) << "a refusal is immediate";
  ASSERT_FALSE(outcome.socket.valid());
  EXPECT_EQ(outcome.failure.reason, Reason::kRefused);
  EXPECT_EQ(outcome.failure.step, "connect");
  EXPECT_EQ(outcome.failure.error, ECONNREFUSED);
  EXPECT_EQ(explainConnectFailure(outcome.failure, address),
            "rfc2217://127.0.0.1:" + std::to_string(boundOnly.port) +
                ": the connection was refused (connect: Connection refused); is ser2net or the "
                "device server running there, on that port?");
}

// A connection to a loopback port with nothing listening, given that very port as its own by
// the kernel (here the only one a network namespace of the test's own gives out), meets itself:
// it is refused, not a line that echoes the computer's bytes and holds the port a server
// starting there needs. The child process makes the namespace; it exits 0 when the connection
// was refused, 1 when it was kept, 77 when the namespace cannot be made here.
TEST(ConnectFailureTest, AConnectionThatMeetsItselfIsRefused) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNET) != 0) ::_exit(77);
    UniqueFd control(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq loopbackDevice{};
    std::strncpy(loopbackDevice.ifr_name, "lo", IFNAMSIZ - 1);
    loopbackDevice.ifr_flags = IFF_UP;
    if (!control.valid() || ::ioctl(control.get(), SIOCSIFFLAGS, &loopbackDevice) != 0) {
      ::_exit(77);
    }
    constexpr std::uint16_t kOnlyPort = 40000;
    UniqueFd range(::open("/proc/sys/net/ipv4/ip_local_port_range", O_WRONLY | O_CLOEXEC));
    const char kRange[] = "40000 40000";
    if (!range.valid() || ::write(range.get(), kRange, sizeof kRange - 1) < 0) ::_exit(77);
    const ConnectOutcome outcome = connectTcp(loopback(kOnlyPort));
    ::_exit(!outcome.socket.valid() && outcome.failure.reason == Reason::kRefused &&
                    outcome.failure.error == ECONNREFUSED
                ? 0
                : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no network namespace of the test's own here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the connection that met itself was kept";
}

TEST(ConnectFailureTest, AHostThatNeverAnswersEndsAtTheBound) {
  SilentListener silent;
  ASSERT_TRUE(silent.filler.valid());
  const NetworkAddress address = loopback(silent.listener.port);
  const auto start = Clock::now();
  // Left alone, the kernel would go on repeating its SYN far longer than this, so an end soon
  // after 300 ms comes from the limit passed in. The lower bound has no slack, the upper one
  // leaves room for a loaded machine.
  const ConnectOutcome outcome = connectTcp(address, 300ms);
  const auto waited = Clock::now() - start;
  ASSERT_FALSE(outcome.socket.valid());
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 3s);
  EXPECT_EQ(outcome.failure.reason, Reason::kNoAnswer);
  EXPECT_EQ(explainConnectFailure(outcome.failure, address),
            "rfc2217://127.0.0.1:" + std::to_string(silent.listener.port) +
                ": no answer within 300 ms (connect: Connection timed out); is the machine on "
                "and reachable, and a firewall letting the port through?");
}

// The resolver here asks a DNS server on the network for names that are not in /etc/hosts,
// so a name that does not resolve is not looked up in a test: a numeric host is resolved as
// a number only, and getaddrinfo refuses a malformed one without asking anybody.
TEST(ConnectFailureTest, AnAddressTheResolverRejectsIsSaidWithItsText) {
  // 300 does not fit in one byte of an IPv4 address, which is what makes this host malformed.
  const NetworkAddress address{NetworkProtocol::kRawTcp, "300.1.2.3", HostForm::kIPv4, 3001};
  const ConnectOutcome outcome = connectTcp(address);
  ASSERT_FALSE(outcome.socket.valid());
  EXPECT_EQ(outcome.failure.reason, Reason::kNameNotResolved);
  EXPECT_EQ(outcome.failure.step, "getaddrinfo");
  // This is a getaddrinfo code and not an errno value, so its wording has to come from
  // gai_strerror. The expected text asks the same function, since the words belong to the C
  // library.
  EXPECT_EQ(outcome.failure.error, EAI_NONAME);
  EXPECT_EQ(explainConnectFailure(outcome.failure, address),
            "tcp://300.1.2.3:3001: the name 300.1.2.3 does not resolve (getaddrinfo: " +
                std::string(::gai_strerror(EAI_NONAME)) +
                "); check the name, or write the address in numbers");
}

void noteStop(int signalNumber) {
  requestStop(signalNumber);
}

TEST(ConnectFailureTest, AStopSignalEndsTheWaitAtOnce) {
  SilentListener silent;
  ASSERT_TRUE(silent.filler.valid());
  // The zeroed flags leave out SA_RESTART, so a system call that the signal interrupts can return
  // with EINTR and let the wait notice the stop.
  struct sigaction handler {};
  handler.sa_handler = noteStop;
  struct sigaction previous {};
  ::sigaction(SIGUSR1, &handler, &previous);
  // The stop request outlives a single test, and one left over could end the wait before the
  // signal is sent.
  clearStopRequest();
  // Taken here because inside the lambda pthread_self would name the interrupting thread.
  const pthread_t self = ::pthread_self();
  // The 100 ms let this thread get into its wait first. pthread_kill aims at that one thread,
  // whereas a signal sent to the process could be handled by the other.
  std::thread interrupter([self] {
    std::this_thread::sleep_for(100ms);
    ::pthread_kill(self, SIGUSR1);
  });
  const auto start = Clock::now();
  // The limit of 5 s lies well above the 2 s checked next, so an early end can only be the
  // signal's doing and not the limit's.
  EXPECT_THROW(connectTcp(loopback(silent.listener.port), 5s), StopRequested);
  EXPECT_LT(Clock::now() - start, 2s);
  // Join before the old handler is put back: a SIGUSR1 arriving under the default action would end
  // the whole test program.
  interrupter.join();
  clearStopRequest();
  ::sigaction(SIGUSR1, &previous, nullptr);
}

// These failures are written by hand and no socket is opened. After the reason, step and error
// come the address that was tried, empty if the lookup gave none, and the time limit, which shows
// only in the text for no answer.
struct Explained {
  const char* what;
  ConnectFailure failure;
  NetworkAddress address;
  std::string text;
  friend void PrintTo(const Explained& c, std::ostream* os) { *os << c.what; }
};

class ConnectFailureTextTest : public ::testing::TestWithParam<Explained> {};

TEST_P(ConnectFailureTextTest, SaysTheReasonTheOperationAndWhatToDo) {
  EXPECT_EQ(explainConnectFailure(GetParam().failure, GetParam().address), GetParam().text);
}

const NetworkAddress kNamed{NetworkProtocol::kRfc2217, "cradles", HostForm::kName, 3001};

// An IPv6 host stands in brackets inside the URL, where its colons would run into the port, but
// without them in the sentence. A limit of 5s reads "5 s", while the 300ms used earlier reads "300
// ms".
INSTANTIATE_TEST_SUITE_P(
    Failures, ConnectFailureTextTest,
    ::testing::Values(
        Explained{"RefusedAtTheAddressTheNameGave",
                  {Reason::kRefused, "connect", ECONNREFUSED, "192.168.1.20", 5s},
                  kNamed,
                  "rfc2217://cradles:3001: the connection was refused at 192.168.1.20 (connect: "
                  "Connection refused); is ser2net or the device server running there, on that "
                  "port?"},
        Explained{"NoAnswerInWholeSeconds",
                  {Reason::kNoAnswer, "connect", ETIMEDOUT, "192.168.1.20", 5s},
                  kNamed,
                  "rfc2217://cradles:3001: no answer at 192.168.1.20 within 5 s (connect: "
                  "Connection timed out); is the machine on and reachable, and a firewall "
                  "letting the port through?"},
        Explained{"NameNotResolved",
                  {Reason::kNameNotResolved, "getaddrinfo", EAI_NONAME, "", 5s},
                  kNamed,
                  "rfc2217://cradles:3001: the name cradles does not resolve (getaddrinfo: " +
                      std::string(::gai_strerror(EAI_NONAME)) +
                      "); check the name, or write the address in numbers"},
        Explained{"Unreachable",
                  {Reason::kUnreachable, "connect", ENETUNREACH, "2001:db8::7", 5s},
                  {NetworkProtocol::kRawTcp, "2001:db8::7", HostForm::kIPv6, 4001},
                  "tcp://[2001:db8::7]:4001: 2001:db8::7 cannot be reached from here (connect: "
                  "Network is unreachable); check the address and this machine's network"},
        Explained{"AnyOtherFailureKeepsItsOperation",
                  {Reason::kOther, "setsockopt TCP_USER_TIMEOUT", ENOPROTOOPT, "::1", 5s},
                  {NetworkProtocol::kRawTcp, "::1", HostForm::kIPv6, 4001},
                  "tcp://[::1]:4001: no connection (setsockopt TCP_USER_TIMEOUT: Protocol not "
                  "available)"}),
    [](const auto& test) { return std::string(test.param.what); });

}  // namespace
}  // namespace paxlnk::testing
