#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/pseudo_terminal.h"

namespace paxlnk::testing {

using Bytes = std::vector<std::uint8_t>;

// A pseudo-terminal pair standing in for the cable: the code under test opens the slave as
// its serial device, the test plays the terminal on the master (raw, non-blocking). The
// slave starts in cooked mode (ICRNL, ISTRIP, IXON, OPOST|ONLCR, ICANON, ECHO, ISIG).
class PtyPair {
 public:
  PtyPair();

  const std::string& slavePath() const { return pty_.slavePath(); }
  int master() const { return pty_.master(); }
  void closeMaster() { pty_.closeMaster(); }

  // Writes all of `bytes` to the master.
  void send(const Bytes& bytes);
  // Reads from the master until `count` bytes came or `timeout` passed; what came.
  Bytes receive(std::size_t count,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));
  // Whether the master has anything to read right now.
  bool hasInput() const;

 private:
  PseudoTerminal pty_{O_NONBLOCK | O_CLOEXEC};
};

// Sets an environment variable for the scope, then puts back its earlier value.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

Bytes allByteValues();

}  // namespace paxlnk::testing
