// `paxlnk PORTS` against a fake machine: the COM mapping, every serial device with its names,
// driver, USB identity, latency timer, access and holder; ports without a UART counted, not
// listed; the console marked. And the real program: plain text, exit 0, no device opened.
#include "app/ports_listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <map>

#include "program_harness.h"
#include "serial/fake_host.h"

namespace paxlnk::testing {
namespace {

constexpr gid_t kDialout = 20;

TEST(PortsCommandTest, OnlyTheOneWordPortsInAnyCase) {
  EXPECT_TRUE(isPortsCommand({"PORTS"}));
  EXPECT_TRUE(isPortsCommand({"ports"}));
  EXPECT_FALSE(isPortsCommand({"PORTS", "1"}));
  EXPECT_FALSE(isPortsCommand({"PORT"}));
  EXPECT_FALSE(isPortsCommand({}));
}

TEST(PortsListingTest, ListsTheMappingThenEveryDevice) {
  FakeHost host;
  host.write("/etc/passwd", "root:x:0:0::/root:/bin/sh\npat:x:1000:1000::/home/pat:/bin/sh\n");
  host.write("/etc/group", "root:x:0:\ndialout:x:20:pat\ntty:x:5:\npat:x:1000:\n");
  host.builtInPort("ttyS0", 4, true);
  host.builtInPort("ttyS1", 0);
  host.builtInPort("ttyS2", 0);
  host.builtInPort("ttyS10", 0);
  host.usbAdapter("ttyUSB0", "ftdi_sio", 16);
  host.usbAdapter("ttyACM0", "cdc_acm", -1, "XYZ", "3");
  ASSERT_EQ(::chmod(host.real("/dev/ttyS0").c_str(), 0620), 0);
  // A virtual console: a tty without a device behind it.
  host.write("/sys/devices/virtual/tty/tty1/uevent", "DEVNAME=tty1\n");
  host.link("/sys/class/tty/tty1", "/sys/devices/virtual/tty/tty1");
  host.write("/proc/77/cmdline", std::string("minicom\0", 8));
  struct stat node {};
  ASSERT_EQ(::stat(host.real("/dev/ttyACM0").c_str(), &node), 0);
  char lock[120];
  std::snprintf(lock, sizeof lock, "1: FLOCK  ADVISORY  WRITE 77 %02x:%02x:%lu 0 EOF\n",
                major(node.st_dev), minor(node.st_dev), static_cast<unsigned long>(node.st_ino));
  host.write("/proc/locks", lock);

  const std::map<std::string, std::string> variables = {
      {"PAXLNK_COM2", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"},
      {"PAXLNK_COM3", "/dev/ttyUSB7"},
      {"PAXLNK_COM4", ""},
  };
  auto environment = [&](const char* name) -> const char* {
    auto found = variables.find(name);
    return found == variables.end() ? nullptr : found->second.c_str();
  };
  const Identity pat{1000, 1000, {1000}};  // in dialout by /etc/group, not in this login

  EXPECT_EQ(portsListing(host.files(), pat, environment),
            "COM1  /dev/ttyS0 (default; PAXLNK_COM1 not set): exists, the system console\n"
            "COM2  /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0 (PAXLNK_COM2): "
            "exists, leads to /dev/ttyUSB0\n"
            "COM3  /dev/ttyUSB7 (PAXLNK_COM3): does not exist\n"
            "COM4  /dev/ttyS3 (default; PAXLNK_COM4 not set): does not exist\n"
            "COM5  /dev/ttyS4 (default; PAXLNK_COM5 not set): does not exist\n"
            "COM6  /dev/ttyS5 (default; PAXLNK_COM6 not set): does not exist\n"
            "COM7  /dev/ttyS6 (default; PAXLNK_COM7 not set): does not exist\n"
            "COM8  /dev/ttyS7 (default; PAXLNK_COM8 not set): does not exist\n"
            "\n"
            "Serial devices:\n"
            "/dev/ttyACM0  cdc_acm, USB 0403:6001 \"FT232R USB UART\" serial XYZ; also "
            "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_XYZ-if00-port0, "
            "/dev/serial/by-path/pci-0000:00:14.0-usb-0:3:1.0-port0; group dialout may open "
            "it: log in again to have it; held by PID 77 (minicom)\n"
            "/dev/ttyS0  serial8250, the system console; only root may open it; not locked\n"
            "/dev/ttyUSB0  ftdi_sio, USB 0403:6001 \"FT232R USB UART\" serial A1B2C3, latency "
            "timer 16 ms; also /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0, "
            "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0; group dialout may open "
            "it: log in again to have it; not locked\n"
            "3 built-in ports with no UART behind them left out (ttyS1 to ttyS10)\n");

  const Identity inDialout{1000, 1000, {1000, kDialout}};
  const std::string listing = portsListing(host.files(), inDialout, environment);
  EXPECT_NE(listing.find("latency timer 16 ms; also /dev/serial/by-id/"), std::string::npos);
  EXPECT_NE(listing.find("port0; you may open it; not locked\n"), std::string::npos) << listing;
}

TEST(PortsListingTest, AMachineWithoutSerialDevicesSaysSo) {
  FakeHost host;
  host.makeDirectory("/sys/class/tty");
  const std::string listing =
      portsListing(host.files(), Identity{1000, 1000, {}}, [](const char*) { return nullptr; });
  EXPECT_NE(listing.find("COM8  /dev/ttyS7 (default; PAXLNK_COM8 not set): does not exist\n\n"
                         "Serial devices:\nnone found\n"),
            std::string::npos)
      << listing;
}

TEST(PortsProgramTest, PlainTextExitZeroAndTheDeviceIsNotOpened) {
  PtyTerminal terminal;
  const TempDirectory scratch;
  const std::string& directory = scratch.path();
  Program program({"ports"}, directory, terminal.slavePath());
  ProgramResult result = program.wait();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.screen.rfind("COM1  " + terminal.slavePath() + " (PAXLNK_COM1): exists\n", 0),
            0u)
      << result.screen;
  EXPECT_NE(result.screen.find("\nSerial devices:\n"), std::string::npos) << result.screen;
  EXPECT_EQ(result.screen.find('\x1b'), std::string::npos) << "no panel, no escapes";
  EXPECT_TRUE(terminal.lineIsCanonical()) << "the device was never set up";
  EXPECT_EQ(terminal.receive(1, 100), "") << "nothing was sent to it";
}

}  // namespace
}  // namespace paxlnk::testing
