/*
 * Joins two fresh network namespaces with a veth pair, and can silence one of them, by running
 * `ip` and `nft` in child processes that enter a namespace first. The constructor finds both
 * programs, makes the namespaces, creates the link and only then addresses its ends. Up to the
 * link a failure is reported as Unavailable; after it, as a plain runtime_error. The two namespace
 * descriptors are what the rest works on: run() enters one in its child, while a Visit moves the
 * calling thread itself.
 */
#include "support/namespace_link.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <tuple>

namespace paxlnk::testing {
namespace {

// Namespaces belong to threads; /proc/self would show the main thread's, whichever thread asks.
constexpr const char* kThreadNamespace = "/proc/thread-self/ns/net";
constexpr const char* kClientLink = "pxlnkc";
constexpr const char* kServerLink = "pxlnks";
// Four addresses, .0 to .3, of which .1 and .2 are usable: one for each end.
constexpr const char* kPrefix = "/30";

std::string osError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// `name` on PATH, or in the system directories Debian puts it in; empty when absent.
std::string findProgram(const std::string& name) {
  std::string directories = std::getenv("PATH") ? std::getenv("PATH") : "";
  directories += ":/usr/sbin:/sbin";
  std::istringstream list(directories);
  std::string directory;
  while (std::getline(list, directory, ':')) {
    const std::string candidate = directory + "/" + name;
    // PATH is searched first. Empty entries, such as the one an unset PATH leaves before the first
    // colon, are skipped.
    if (!directory.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// A new network namespace, made by a thread of its own (unshare changes only the caller's).
UniqueFd newNamespace() {
  UniqueFd made;
  int error = 0;
  // errno is per thread, so the maker carries its own out in `error`; join() makes both results
  // readable without a lock.
  std::thread maker([&] {
    if (::unshare(CLONE_NEWNET) != 0) {
      error = errno;
      return;
    }
    made = UniqueFd(::open(kThreadNamespace, O_RDONLY | O_CLOEXEC));
    if (!made.valid()) error = errno;
  });
  maker.join();
  if (!made.valid()) {
    throw NamespaceLink::Unavailable(std::string("cannot make a network namespace here: ") +
                                     std::strerror(error));
  }
  return made;
}

}  // namespace

NamespaceLink::Visit::Visit(int fd) : home_(::open(kThreadNamespace, O_RDONLY | O_CLOEXEC)) {
  // The way home must be opened before setns: afterwards the same path would name the namespace
  // just entered.
  if (!home_.valid() || ::setns(fd, CLONE_NEWNET) != 0) {
    throw std::runtime_error(osError("setns"));
  }
}

NamespaceLink::Visit::~Visit() {
  ::setns(home_.get(), CLONE_NEWNET);
}

NamespaceLink::NamespaceLink() : ip_(findProgram("ip")), nft_(findProgram("nft")) {
  if (ip_.empty()) throw Unavailable("no `ip` here (Debian's iproute2)");
  if (nft_.empty())
    throw Unavailable("no `nft` here (Debian's nftables; scripts/setup installs it)");
  client_ = newNamespace();
  server_ = newNamespace();
  try {
    // The child runs in the client's namespace and finds the server's as its descriptor 3, so the
    // peer is created directly on the other side.
    run(client_.get(), ip_,
        {"link", "add", kClientLink, "type", "veth", "peer", "name", kServerLink, "netns",
         "/proc/self/fd/3"},
        server_.get());
  } catch (const std::runtime_error& error) {
    throw Unavailable(std::string("no veth link between namespaces: ") + error.what());
  }
  for (const auto& [fd, link, address] : {std::tuple{client_.get(), kClientLink, kClientAddress},
                                          std::tuple{server_.get(), kServerLink, kServerAddress}}) {
    // A new namespace starts with even its loopback down.
    run(fd, ip_, {"link", "set", "lo", "up"});
    run(fd, ip_, {"address", "add", std::string(address) + kPrefix, "dev", link});
    run(fd, ip_, {"link", "set", link, "up"});
  }
}

void NamespaceLink::dropEverything() {
  run(server_.get(), nft_,
      {"add table inet paxlnk_gone; "
       "add chain inet paxlnk_gone in { type filter hook input priority 0; policy drop; }; "
       "add chain inet paxlnk_gone out { type filter hook output priority 0; policy drop; }"});
}

void NamespaceLink::run(int fd, const std::string& program,
                        const std::vector<std::string>& arguments, int passedFd) {
  // Everything the child needs is made before fork(): the test may run threads, and the
  // child calls only async-signal-safe functions.
  std::vector<const char*> argv = {program.c_str()};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  int output[2];
  // Close-on-exec removes both pipe ends from the program; its output goes through the copies dup2
  // makes, which do not inherit the flag.
  if (::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error(osError("pipe"));
  UniqueFd reading(output[0]), writing(output[1]);

  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error(osError("fork"));
  if (child == 0) {
    // This comes before the dup2 onto 3, which would replace `fd` if it had that number.
    if (::setns(fd, CLONE_NEWNET) != 0) ::_exit(126);
    // Descriptor 3 without close-on-exec (dup2 onto itself would keep the flag).
    if (passedFd == 3 && ::fcntl(3, F_SETFD, 0) != 0) ::_exit(126);
    if (passedFd >= 0 && passedFd != 3 && ::dup2(passedFd, 3) < 0) ::_exit(126);
    ::dup2(writing.get(), STDOUT_FILENO);
    ::dup2(writing.get(), STDERR_FILENO);
    ::execv(program.c_str(), const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  // While the parent held a writing end, the read below would never see the end of the output.
  writing.reset();
  std::string said;
  char chunk[512];
  // The output is drained before waitpid: a child blocked on a full pipe would never exit.
  for (ssize_t n; (n = ::read(reading.get(), chunk, sizeof chunk)) != 0;) {
    if (n > 0) said.append(chunk, static_cast<std::size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal counts as failed too; 126 and 127 mean the program never started.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string command = program;
    for (const std::string& argument : arguments) command += " " + argument;
    throw std::runtime_error(command + " failed: " + said);
  }
}

}  // namespace paxlnk::testing
