#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "serial/machine_services.h"
#include "support/pty_pair.h"

namespace paxlnk::testing {

inline constexpr int kQueueSize = 4096;

// COM1 is the slave of a fresh pseudo-terminal pair, open at 19200 8N1 with the queue sizes
// the program uses.
class PtyPortTest : public ::testing::Test {
 protected:
  PtyPortTest() : com1_("PAXLNK_COM1", pty_.slavePath()) {}

  void SetUp() override {
    ASSERT_EQ(serial_.SWOPENCOM(0, kQueueSize, kQueueSize), SWCSUCCESSFUL)
        << serial_.openFailure(0);
    ASSERT_EQ(serial_.SWSETUART(0, 19200, 0, 8, 1), SWCSUCCESSFUL);
  }

  // Takes up to `count` bytes from COM1 the way the protocol's loops do: a pass, and a wait
  // for activity when the pass found nothing.
  Bytes takeFromPort(std::size_t count,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(1000)) {
    Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::optional<int> byte = serial_.SWRXCHAR(0);
      if (byte == SWCQUEUEISEMPTY) {
        serial_.waitForActivity(0, -1);
      } else {
        got.push_back(static_cast<std::uint8_t>(byte.value()));
      }
    }
    return got;
  }

  void queueOnPort(const Bytes& bytes) {
    for (std::uint8_t byte : bytes) ASSERT_EQ(serial_.SWTXCHAR(0, byte), SWCSUCCESSFUL);
  }

  PtyPair pty_;
  ScopedEnv com1_;
  MachineServices machine_;
  PortServices& serial_ = machine_.serial;
};

}  // namespace paxlnk::testing
