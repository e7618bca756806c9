// The system console is never a port by default: its default device is refused with a line
// that says what it is and how to map the port, unless its variable names it.
#include "host/console_refusal.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "serial/port_opener.h"
#include "support/fake_host.h"

namespace paxlnk::testing {
namespace {

TEST(ConsoleRefusalTest, OnlyTheActiveConsoleBehindAnUnmappedPortIsRefused) {
  FakeHost host;
  host.write("/sys/class/tty/console/active", "tty0 ttyS1\n");
  const struct {
    int port;
    const char* variable;
    bool refused;
  } cases[] = {
      {1, nullptr, true},          // COM2 is /dev/ttyS1, the console
      {1, "", true},               // empty is not set
      {1, "/dev/ttyS1", false},    // named explicitly: opened as any port
      {1, "/dev/ttyUSB0", false},  // mapped elsewhere
      {0, nullptr, false},         // /dev/ttyS0 is not the console here
  };
  for (const auto& c : cases) {
    const std::optional<std::string> refusal = consoleRefusal(host.files(), c.port, c.variable);
    EXPECT_EQ(refusal.has_value(), c.refused) << c.port << " " << (c.variable ? c.variable : "-");
  }
  EXPECT_EQ(consoleRefusal(host.files(), 1, nullptr).value_or(""),
            "/dev/ttyS1 is the system console, which COM2 does not open unless told to: map "
            "the port to its device, for example PAXLNK_COM2=/dev/ttyUSB0 "
            "(PAXLNK_COM2=/dev/ttyS1 opens the console itself)");

  FakeHost noConsole;  // no console file (a container's /sys): nothing is refused
  EXPECT_FALSE(consoleRefusal(noConsole.files(), 0, nullptr));
}

// The opener refuses before it touches the device: the fake tree's node would fail otherwise
// with its own reason (no driver behind it).
TEST(ConsoleRefusalTest, ThePortOpenerRefusesTheConsoleBeforeOpeningIt) {
  FakeHost host;
  host.write("/sys/class/tty/console/active", "ttyS7\n");
  const DeviceSurroundings around{host.files(), realSurroundings().driverFlags};
  ::unsetenv("PAXLNK_COM8");
  PortOpener opener(around);
  LineOpenFailure failure;
  EXPECT_EQ(opener.open(7, failure), nullptr);
  EXPECT_NE(failure.text.find("/dev/ttyS7 is the system console"), std::string::npos)
      << failure.text;
}

}  // namespace
}  // namespace paxlnk::testing
