#include "support/ser2net_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "base/unique_fd.h"

namespace paxlnk::testing {
namespace {

using namespace std::chrono_literals;

// How long ser2net may take to listen, and how often to look.
constexpr auto kStartBound = 5s;
constexpr auto kStartLook = 10ms;
constexpr auto kStopBound = 1s;
// The port is found first and bound by ser2net later, so another program can take it in between; a
// new port is tried each time.
constexpr int kPortTries = 3;
// What ser2net 4.3 logs when its accepter's port is taken; it runs on without the port.
constexpr const char* kPortTaken = "Unable to startup network port";

std::string osError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

std::string readWhole(const std::string& path) {
  // A file that cannot be opened gives an empty string, not an error.
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The inode of the socket listening on 127.0.0.1:`port`, from /proc/net/tcp; 0 when none.
unsigned long listeningInode(std::uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    if (local == wanted && state == "0A") return inode;  // 0A: LISTEN
  }
  return 0;
}

bool processHoldsSocket(pid_t pid, unsigned long inode) {
  // A socket's entry under /proc/PID/fd is a link with this text, for example "socket:[12345]". A
  // directory or link that cannot be read counts as no match, since the process may end while it
  // is looked at.
  const std::string wanted = "socket:[" + std::to_string(inode) + "]";
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code linkError;
    if (std::filesystem::read_symlink(entry.path(), linkError).string() == wanted) return true;
  }
  return false;
}

std::string configuration(Ser2netServer::Accepter accepter, const Ser2netServer::Settings& settings,
                          std::uint16_t port, const std::string& device) {
  const std::string tcp = settings.noDelay ? "tcp(nodelay)" : "tcp";
  const std::string stack =
      accepter == Ser2netServer::Accepter::kRfc2217 ? "telnet(rfc2217)," + tcp : tcp;
  return "%YAML 1.1\n"
         "---\n"
         "connection: &paxlnk\n"
         "  accepter: " +
         stack + ",127.0.0.1," + std::to_string(port) +
         "\n"
         "  connector: serialdev," +
         device +
         ",19200n81,local\n"
         "  options:\n"
         "    kickolduser: true\n"
         "    mdns: false\n" +
         (settings.charDelay ? "" : "    chardelay: false\n");
}

}  // namespace

// The lowest port the kernel hands out by itself (to a connection's own end, to a bind to port
// 0): the start of /proc/sys/net/ipv4/ip_local_port_range.
std::uint16_t lowestEphemeralPort() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  unsigned low = 0;
  if (!(range >> low) || low < 20000 || low > 65535) return 32768;
  return static_cast<std::uint16_t>(low);
}

// A port on 127.0.0.1 that was free a moment ago, below the ports the kernel hands out by
// itself: a server stopped and started again on its port (as a test does to ser2net) finds
// it free, where a port of that range may meanwhile have become the own end of any program's
// connection, a busy machine's many tests' or a station's retrying that very address.
std::uint16_t freeLoopbackPort() {
  std::random_device seed;
  std::mt19937 pick(seed());
  std::uniform_int_distribution<unsigned> below(10000, lowestEphemeralPort() - 1u);
  for (int attempt = 0; attempt < 200; ++attempt) {
    UniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe.valid()) break;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(below(pick)));
    if (::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      return ntohs(address.sin_port);
    }
  }
  throw std::runtime_error(osError("no free loopback port"));
}

std::string Ser2netServer::program() {
  if (const char* path = std::getenv("PATH")) {
    std::istringstream directories(path);
    std::string directory;
    while (std::getline(directories, directory, ':')) {
      const std::string candidate = directory + "/ser2net";
      if (!directory.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  // The fallback is for users whose PATH leaves out /usr/sbin. An empty result means not
  // installed, and start() turns it into an exception.
  return ::access("/usr/sbin/ser2net", X_OK) == 0 ? "/usr/sbin/ser2net" : "";
}

Ser2netServer::Ser2netServer(Accepter accepter, const std::string& device, Settings settings)
    : accepter_(accepter),
      settings_(settings),
      device_(device),
      configPath_(directory_ / "ser2net.yaml"),
      logPath_(directory_ / "ser2net.log") {
  for (int attempt = 0; attempt < kPortTries; ++attempt) {
    port_ = freeLoopbackPort();
    // Only a false return leads to another try; a missing program or a child that ends at start
    // throws out of the loop.
    if (start()) return;
  }
  throw std::runtime_error("ser2net did not come up; it wrote: " + log());
}

void Ser2netServer::restart() {
  // The port is kept, so a client can connect again at the same address; there is no second choice
  // of port here.
  stop();
  if (!start()) {
    throw std::runtime_error("ser2net did not come up again on port " + std::to_string(port_) +
                             "; it wrote: " + log());
  }
}

Ser2netServer::~Ser2netServer() {
  stop();
}

NetworkAddress Ser2netServer::address() const {
  return {accepter_ == Accepter::kRfc2217 ? NetworkProtocol::kRfc2217 : NetworkProtocol::kRawTcp,
          "127.0.0.1", HostForm::kIPv4, port_};
}

std::string Ser2netServer::log() const {
  return readWhole(logPath_);
}

bool Ser2netServer::start() {
  {
    std::ofstream config(configPath_, std::ios::trunc);
    config << configuration(accepter_, settings_, port_, device_);
  }
  const std::string path = program();
  if (path.empty()) throw std::runtime_error("ser2net is not installed");
  // Truncated at each start, so that a "port taken" line from an earlier try is not found again.
  // The descriptor closes on exec, but the dup2() copies in the child do not.
  UniqueFd output(::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  UniqueFd nothing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!output.valid() || !nothing.valid()) throw std::runtime_error(osError("ser2net's files"));
  // Taken before the fork, for the child to compare with its own parent.
  const pid_t parent = ::getpid();

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error(osError("fork"));
  if (pid_ == 0) {
    // Only async-signal-safe calls from here to exec: the test may run threads.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the test died before prctl() took effect, no signal would come any more; a changed parent
    // shows this, and the child leaves.
    if (::getppid() != parent) ::_exit(127);
    ::dup2(nothing.get(), STDIN_FILENO);
    ::dup2(output.get(), STDOUT_FILENO);
    ::dup2(output.get(), STDERR_FILENO);
    const char* arguments[] = {"ser2net", "-n", "-d", "-c", configPath_.c_str(), nullptr};
    ::execv(path.c_str(), const_cast<char* const*>(arguments));
    ::_exit(127);
  }

  const auto deadline = std::chrono::steady_clock::now() + kStartBound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (listening()) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child has been reaped, so its number may soon belong to another process; forgetting it
      // keeps stop() from signalling that one.
      pid_ = -1;
      throw std::runtime_error("ser2net ended at start; it wrote: " + log());
    }
    if (log().find(kPortTaken) != std::string::npos) break;  // another program has the port
    std::this_thread::sleep_for(kStartLook);
  }
  // ser2net may still be running without its port, so it is ended and reaped before the caller
  // tries again.
  stop();
  return false;
}

bool Ser2netServer::listening() const {
  // A listener on the port is not enough, as it could belong to another program; its inode must
  // also be among this child's descriptors.
  const unsigned long inode = listeningInode(port_);
  return inode != 0 && processHoldsSocket(pid_, inode);
}

void Ser2netServer::stop() {
  endWith(SIGTERM);
}

void Ser2netServer::kill() {
  endWith(SIGKILL);
}

void Ser2netServer::endWith(int signalNumber) {
  // Besides meaning "nothing to end", this keeps kill() from getting 0 or -1, which address a
  // process group or every process that may be signalled.
  if (pid_ <= 0) return;
  const pid_t pid = std::exchange(pid_, -1);
  // A pidfd becomes readable when the process ends, which allows a wait with a time limit. The
  // number cannot be reused before the waitpid() below, so the signals reach this child.
  UniqueFd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  // Where the kernel cannot wait on a PID (no pidfd), the server is killed at once.
  ::kill(pid, exited.valid() ? signalNumber : SIGKILL);
  if (signalNumber != SIGKILL && exited.valid()) {
    pollfd ended{exited.get(), POLLIN, 0};
    const int waitMs = static_cast<int>(std::chrono::milliseconds(kStopBound).count());
    // A result of 0 means that the second passed and the server still runs, so it is killed
    // outright.
    if (::poll(&ended, 1, waitMs) == 0) ::kill(pid, SIGKILL);
  }
  int status = 0;
  // Blocks until the child is reaped, so no zombie is left; a signal to the test merely repeats
  // the call.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace paxlnk::testing
