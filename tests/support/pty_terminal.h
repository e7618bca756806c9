#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "support/pseudo_terminal.h"

namespace paxlnk::testing {

// The program's serial line: a pseudo-terminal whose slave the program opens as its port.
class PtyTerminal {
 public:
  const std::string& slavePath() const { return pty_.slavePath(); }
  // Waits until the program has put the line in raw mode (its port is open and set up).
  bool waitForRawMode(int timeoutMs);
  void send(const std::string& bytes);
  // The line's settings as the program left them.
  bool lineIsCanonical() const;
  // Reads exactly `count` bytes, or what arrived before the timeout.
  std::string receive(std::size_t count, int timeoutMs);

  // The terminal's side of the start of a RECEIVE: once the program has opened the port, its
  // handshake NAK comes (awaitNak); then the sizing packet goes and its ACK comes (announce).
  // Each waits up to 5 s for what it expects; a failure says what did not come.
  ::testing::AssertionResult awaitNak();
  ::testing::AssertionResult announce(long recordLength, long recordCount, std::string_view name);

 private:
  PseudoTerminal pty_;
};

}  // namespace paxlnk::testing
