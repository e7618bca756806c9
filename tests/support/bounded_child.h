#pragma once

// Work that may hang or swallow memory when the code is wrong (an open of a FIFO that waits
// for a writer, a read of /dev/zero that never ends) run in a child process with a bound on
// its time and its memory, so that such a fault fails the test at once instead of holding
// it to the ctest timeout or swamping a shared machine. Use it in a death test:
//
//     EXPECT_EXIT(runBounded([&] { return whatWentWrong(); }), ExitedWithCode(0), "");

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace paxlnk::testing {

#if defined(__SANITIZE_ADDRESS__)
#define PAXLNK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PAXLNK_ADDRESS_SANITIZER 1
#endif
#endif

inline constexpr unsigned kBoundedSeconds = 2;
inline constexpr rlim_t kBoundedExtraBytes = 256u << 20;

// The child's address space now, from /proc/self/statm (in pages).
inline rlim_t addressSpaceBytes() {
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  statm >> pages;
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

// Runs `work` with kBoundedSeconds (SIGALRM ends the child) and, outside AddressSanitizer
// (whose shadow memory is address space already), kBoundedExtraBytes more address space than
// it has; then exits 0 when `work` returned nothing, else 1 with its text on stderr.
[[noreturn]] inline void runBounded(const std::function<std::string()>& work) {
  ::alarm(kBoundedSeconds);
#ifndef PAXLNK_ADDRESS_SANITIZER
  const rlim_t bound = addressSpaceBytes() + kBoundedExtraBytes;
  const rlimit limit{bound, bound};
  ::setrlimit(RLIMIT_AS, &limit);
#endif
  const std::string failure = work();
  std::fputs(failure.c_str(), stderr);
  std::_Exit(failure.empty() ? 0 : 1);
}

}  // namespace paxlnk::testing
