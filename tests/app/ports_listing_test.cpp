// `paxlnk PORTS` against a fake machine: the COM mapping, every serial device with its names,
// driver, USB identity, latency timer, access and holder; ports without a UART counted, not
// listed; the console marked. And the real program: plain text, exit 0, no device opened.
#include "host/ports_listing.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>

#include "base/unique_fd.h"
#include "host/open_failure_text.h"
#include "program_harness.h"
#include "serial/network/network_address.h"
#include "serial/serial_services.h"
#include "support/bounded_child.h"
#include "support/fake_host.h"
#include "support/open_watch.h"

namespace paxlnk::testing {
namespace {

using ::testing::ExitedWithCode;

// Must stay equal to the gid written for dialout in the fake /etc/group below: the listing shows
// the name from that file, while the identities carry the number.
constexpr gid_t kDialout = 20;

// The whole argument list has to be that single word. A second argument, a shorter word or an
// empty list is no PORTS command.
TEST(PortsCommandTest, OnlyTheOneWordPortsInAnyCase) {
  EXPECT_TRUE(isPortsCommand({"PORTS"}));
  EXPECT_TRUE(isPortsCommand({"ports"}));
  EXPECT_FALSE(isPortsCommand({"PORTS", "1"}));
  EXPECT_FALSE(isPortsCommand({"PORT"}));
  EXPECT_FALSE(isPortsCommand({}));
}

// Builds a whole fake machine, then compares the complete text, so that a line too many (the
// virtual console, COM100) fails as surely as one missing.
TEST(PortsListingTest, ListsTheMappingThenEveryDevice) {
  FakeHost host;
  // The user pat is a member of dialout here, while the identity used first does not hold that
  // group. This difference is what brings out the advice to log in again.
  host.write("/etc/passwd", "root:x:0:0::/root:/bin/sh\npat:x:1000:1000::/home/pat:/bin/sh\n");
  host.write("/etc/group", "root:x:0:\ndialout:x:20:pat\ntty:x:5:\npat:x:1000:\n");
  host.builtInPort("ttyS0", 4, true);
  // The 0 makes a built-in port without a UART. Three of them are counted in the last line and not
  // listed. Their range must be found by number: in text order ttyS10 would come before ttyS2, and
  // the range would end at ttyS2.
  host.builtInPort("ttyS1", 0);
  host.builtInPort("ttyS2", 0);
  host.builtInPort("ttyS10", 0);
  // The 16 comes back as "latency timer 16 ms"; the -1 of the next adapter leaves that part out of
  // its line. The second adapter also gets its own serial and USB port, so that the by-id and
  // by-path links of the two differ.
  host.usbAdapter("ttyUSB0", "ftdi_sio", 16);
  host.usbAdapter("ttyACM0", "cdc_acm", -1, "XYZ", "3");
  // Mode 0620 lets the group write but not read, and a serial port needs both. The group is
  // therefore not offered as a way in, and the line says that only root may open it.
  ASSERT_EQ(::chmod(host.real("/dev/ttyS0").c_str(), 0620), 0);
  // A virtual console: a tty without a device behind it.
  host.write("/sys/devices/virtual/tty/tty1/uevent", "DEVNAME=tty1\n");
  // This tty must neither be listed nor be counted among the ports without a UART: the count stays
  // at 3.
  host.link("/sys/class/tty/tty1", "/sys/devices/virtual/tty/tty1");
  // The length 8 keeps the NUL after the seven letters, as the kernel ends each argument in
  // cmdline. Without it the string would stop at the m.
  host.write("/proc/77/cmdline", std::string("minicom\0", 8));
  // A line of /proc/locks names its file by device and inode, so the fake one has to be built from
  // the node's real numbers: the device in hex and the inode in decimal, e.g. 08:01:1234. The PID
  // 77 in it leads to the cmdline written above.
  struct stat node {};
  ASSERT_EQ(::stat(host.real("/dev/ttyACM0").c_str(), &node), 0);
  char lock[120];
  std::snprintf(lock, sizeof lock, "1: FLOCK  ADVISORY  WRITE 77 %02x:%02x:%lu 0 EOF\n",
                major(node.st_dev), minor(node.st_dev), static_cast<unsigned long>(node.st_ino));
  host.write("/proc/locks", lock);

  // COM1 to COM8 are listed whether set or not, an empty value counting as not set (COM4 falls
  // back to /dev/ttyS3). Above 8 a port appears only when its variable holds something, so COM42
  // and COM99 are shown and COM12 is not.
  const std::map<std::string, std::string> variables = {
      {"PAXLNK_COM2", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"},
      {"PAXLNK_COM3", "/dev/ttyUSB7"},
      {"PAXLNK_COM4", ""},
      {"PAXLNK_COM42", "/dev/ttyUSB41"},  // a station's ports go up to COM99
      {"PAXLNK_COM99", "rfc2217://cradles.example:4099"},
      {"PAXLNK_COM100", "/dev/ttyUSB99"},  // no port of PAXLNK
      {"PAXLNK_COM12", ""},                // empty: not mapped
  };
  // Answers as getenv() does: null for a variable that is not there, an empty string for one set
  // to nothing. The pointer leads into the map, which must outlive the listing.
  auto environment = [&](const char* name) -> const char* {
    auto found = variables.find(name);
    return found == variables.end() ? nullptr : found->second.c_str();
  };
  const Identity pat{1000, 1000, {1000}};  // in dialout by /etc/group, not in this login

  EXPECT_EQ(portsListing(host.files(), pat, environment, networkPortFacts),
            "COM1  /dev/ttyS0 (default; PAXLNK_COM1 not set): exists, the system console\n"
            "COM2  /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0 (PAXLNK_COM2): "
            "exists, leads to /dev/ttyUSB0\n"
            "COM3  /dev/ttyUSB7 (PAXLNK_COM3): does not exist\n"
            "COM4  /dev/ttyS3 (default; PAXLNK_COM4 not set): does not exist\n"
            "COM5  /dev/ttyS4 (default; PAXLNK_COM5 not set): does not exist\n"
            "COM6  /dev/ttyS5 (default; PAXLNK_COM6 not set): does not exist\n"
            "COM7  /dev/ttyS6 (default; PAXLNK_COM7 not set): does not exist\n"
            "COM8  /dev/ttyS7 (default; PAXLNK_COM8 not set): does not exist\n"
            "COM42  /dev/ttyUSB41 (PAXLNK_COM42): does not exist\n"
            "COM99  rfc2217://cradles.example:4099 (PAXLNK_COM99): network port, an RFC 2217 "
            "server at cradles.example:4099 (not connected to here)\n"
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

  // The same user after a new login: only the group list of the session differs, and the advice to
  // log in again must give way to "you may open it".
  const Identity inDialout{1000, 1000, {1000, kDialout}};
  const std::string listing = portsListing(host.files(), inDialout, environment, networkPortFacts);
  EXPECT_NE(listing.find("latency timer 16 ms; also /dev/serial/by-id/"), std::string::npos);
  // Only ttyUSB0 can match this: ttyACM0 is held by PID 77, and ttyS0 has no by-path name ending
  // in port0.
  EXPECT_NE(listing.find("port0; you may open it; not locked\n"), std::string::npos) << listing;
}

TEST(PortsListingTest, AMachineWithoutSerialDevicesSaysSo) {
  FakeHost host;
  // The directory exists but is empty: a system that has the tty class and no serial device in it.
  host.makeDirectory("/sys/class/tty");
  const std::string listing = portsListing(
      host.files(), Identity{1000, 1000, {}}, [](const char*) { return nullptr; },
      networkPortFacts);
  // The blank line straight after COM8 also shows that no higher port is listed when no variable
  // is set.
  EXPECT_NE(listing.find("COM8  /dev/ttyS7 (default; PAXLNK_COM8 not set): does not exist\n\n"
                         "Serial devices:\nnone found\n"),
            std::string::npos)
      << listing;
}

// What a COM port's path is, when it cannot be a serial device, from stat() and sysfs alone.
TEST(PortsListingTest, APathThatCannotBeASerialDeviceSaysWhatItIs) {
  FakeHost host;
  host.makeDirectory("/sys/class/tty");
  host.makeDirectory("/tmp/dir");
  host.write("/tmp/file", "");
  ASSERT_EQ(::mkfifo(host.real("/tmp/fifo").c_str(), 0644), 0);
  // The link is followed to tell the kind, and its target is named as well: COM2 reads like COM1
  // with "leads to /tmp/fifo" added.
  host.link("/tmp/fifolink", "/tmp/fifo");
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = host.real("/tmp/sock");
  // A strict less-than leaves room for the closing NUL. copy() writes none, but the structure was
  // zeroed, so the byte after the path is already 0.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  // bind() is what creates the socket's node at the path; nothing has to listen on it.
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // /dev/null as sysfs shows it: a character device of the class mem.
  const dev_t null = host.device("/dev/null", 0, 0, 0666);
  // The word "(mem)" in the expected line is the last part of the path that the device's subsystem
  // link leads to.
  host.makeDirectory("/sys/class/mem");
  host.makeDirectory("/sys/devices/virtual/mem/null");
  host.link("/sys/devices/virtual/mem/null/subsystem", "/sys/class/mem");
  // Linux finds a device's sysfs directory from its number through /sys/dev/char/MAJOR:MINOR. The
  // link uses the number that device() returned, so it fits the node that stat() sees.
  host.link("/sys/dev/char/" + std::to_string(major(null)) + ":" + std::to_string(minor(null)),
            "/sys/devices/virtual/mem/null");
  ASSERT_EQ(::mknod(host.real("/dev/disk0").c_str(), S_IFBLK | 0660, makedev(60, 0)), 0);
  // A pseudo-terminal's slave: a tty that sysfs does not describe.
  PtyTerminal pty;
  // A plain symlink(), since the target is a path of the real system and not of the fake machine.
  // The line for COM8 is expected to say just "exists".
  ASSERT_EQ(::symlink(pty.slavePath().c_str(), host.real("/dev/pty0").c_str()), 0);

  const std::map<std::string, std::string> variables = {
      {"PAXLNK_COM1", "/tmp/fifo"},  {"PAXLNK_COM2", "/tmp/fifolink"}, {"PAXLNK_COM3", "/tmp/dir"},
      {"PAXLNK_COM4", "/tmp/file"},  {"PAXLNK_COM5", "/tmp/sock"},     {"PAXLNK_COM6", "/dev/null"},
      {"PAXLNK_COM7", "/dev/disk0"}, {"PAXLNK_COM8", "/dev/pty0"},
  };
  auto environment = [&](const char* name) -> const char* {
    auto found = variables.find(name);
    return found == variables.end() ? nullptr : found->second.c_str();
  };
  const std::string listing =
      portsListing(host.files(), Identity{1000, 1000, {}}, environment, networkPortFacts);
  // Only the part before the first blank line is compared, which is the COM mapping; the device
  // list after it is left to the other tests.
  EXPECT_EQ(listing.substr(0, listing.find("\n\n")),
            "COM1  /tmp/fifo (PAXLNK_COM1): a FIFO, not a device\n"
            "COM2  /tmp/fifolink (PAXLNK_COM2): a FIFO, not a device, leads to /tmp/fifo\n"
            "COM3  /tmp/dir (PAXLNK_COM3): a directory, not a device\n"
            "COM4  /tmp/file (PAXLNK_COM4): a regular file, not a device\n"
            "COM5  /tmp/sock (PAXLNK_COM5): a socket, not a device\n"
            "COM6  /dev/null (PAXLNK_COM6): a device that is not a tty (mem)\n"
            "COM7  /dev/disk0 (PAXLNK_COM7): a block device, not a serial one\n"
            "COM8  /dev/pty0 (PAXLNK_COM8): exists");
}

// A network port is listed from its word alone: its kind and address, or what is wrong with
// the word; the server it names gets no connection (and no host name is looked up).
TEST(PortsListingTest, ANetworkPortIsListedAsSuchAndNeverConnectedTo) {
  FakeHost host;
  host.makeDirectory("/sys/class/tty");
  // Non-blocking, so that the accept() at the end returns at once when nobody has connected, where
  // a blocking one would wait for ever.
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0, which lets the kernel choose a free one; getsockname() below reads back
  // which it was.
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback),
            0);
  // Needed for the check to mean anything: the kernel completes connections to a listening socket
  // by itself and queues them, so even a brief connection by the listing would be waiting for
  // accept().
  ASSERT_EQ(::listen(listener.get(), 4), 0);
  socklen_t length = sizeof loopback;
  ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&loopback), &length), 0);
  const std::string listening = "127.0.0.1:" + std::to_string(ntohs(loopback.sin_port));

  const std::map<std::string, std::string> variables = {
      {"PAXLNK_COM1", "rfc2217://" + listening}, {"PAXLNK_COM2", "tcp://" + listening},
      {"PAXLNK_COM3", "rfc2217://[::1]:3001"},   {"PAXLNK_COM4", "rfc2217://cradles.example:3001"},
      {"PAXLNK_COM5", "rfc2217://cradles"},      {"PAXLNK_COM6", "socket://127.0.0.1:3001"},
  };
  auto environment = [&](const char* name) -> const char* {
    auto found = variables.find(name);
    return found == variables.end() ? nullptr : found->second.c_str();
  };
  const std::string listing =
      portsListing(host.files(), Identity{1000, 1000, {}}, environment, networkPortFacts);
  // Cut at COM7, because the last two ports are not set and show only their defaults.
  EXPECT_EQ(listing.substr(0, listing.find("COM7")),
            "COM1  rfc2217://" + listening +
                " (PAXLNK_COM1): network port, an RFC 2217 server at " + listening +
                " (not connected to here)\n"
                "COM2  tcp://" +
                listening + " (PAXLNK_COM2): network port, a raw TCP port at " + listening +
                " (not connected to here)\n"
                "COM3  rfc2217://[::1]:3001 (PAXLNK_COM3): network port, an RFC 2217 server at "
                "[::1]:3001 (not connected to here)\n"
                "COM4  rfc2217://cradles.example:3001 (PAXLNK_COM4): network port, an RFC 2217 "
                "server at cradles.example:3001 (not connected to here)\n"
                "COM5  rfc2217://cradles (PAXLNK_COM5): not a network port PAXLNK can reach: no "
                "port after the host; write it as rfc2217://HOST:PORT, e.g. "
                "rfc2217://192.168.1.20:3001\n"
                "COM6  socket://127.0.0.1:3001 (PAXLNK_COM6): not a network port PAXLNK can "
                "reach: \"socket\" is not a kind of port PAXLNK knows; write rfc2217://HOST:PORT "
                "for an RFC 2217 server or tcp://HOST:PORT for a raw TCP port, e.g. "
                "rfc2217://192.168.1.20:3001\n");
  EXPECT_LT(::accept(listener.get(), nullptr, nullptr), 0) << "PORTS connected to the server";
  // EAGAIN says that the queue was empty. Another error would mean that accept() failed for its
  // own reasons and proved nothing about connections.
  EXPECT_EQ(errno, EAGAIN);
}

// A tty linked from wherever PORTS and the holder lookup read a file or list a directory
// (the lock files, /proc, sysfs attributes, /etc) is looked at, never opened: its node sees no
// open. The lookups run in a child, bounded, so that a read that waits on the tty fails the test
// instead of hanging.
TEST(PortsListingTest, NoDeviceIsOpenedThroughALinkPlantedWhereAFileIsRead) {
  PtyTerminal tty;
  OpenWatch watch(tty.slavePath());
  FakeHost host;
  host.write("/etc/passwd", "root:x:0:0::/root:/bin/sh\n");
  // Writes the adapter's attributes as ordinary files first; the loop below then replaces some of
  // them with links to the tty.
  host.usbAdapter("ttyUSB0", "ftdi_sio", 16);
  const std::string usb = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
  const std::string adapter = usb + "/1-2:1.0/ttyUSB0";
  host.makeDirectory("/proc/77/fd");
  host.link("/proc/77/fd/3", "/dev/ttyUSB0");  // a holder, found by the descriptor scan
  for (const std::string& path : std::vector<std::string>{
           "/var/lock/LCK..ttyUSB0", "/run/lock/LCK..ttyUSB0", "/proc/locks", "/etc/group",
           "/proc/77/cmdline", "/proc/77/comm", adapter + "/latency_timer",
           adapter + "/tty/ttyUSB0/uevent", usb + "/serial", "/dev/planted", "/proc/78/fd"}) {
    // Some of these paths have no directory yet, and some already hold a file from usbAdapter().
    // Both must be settled first, as symlink() creates no parents and fails on a name that exists.
    std::filesystem::create_directories(std::filesystem::path(host.real(path)).parent_path());
    std::filesystem::remove(host.real(path));
    ASSERT_EQ(::symlink(tty.slavePath().c_str(), host.real(path).c_str()), 0) << path;
  }
  const std::map<std::string, std::string> variables = {{"PAXLNK_COM1", "/dev/ttyUSB0"},
                                                        {"PAXLNK_COM2", "/dev/planted"}};
  auto environment = [&](const char* name) -> const char* {
    auto found = variables.find(name);
    return found == variables.end() ? nullptr : found->second.c_str();
  };
  const Identity pat{1000, 1000, {1000}};
  // The body returns an empty string when the holder was found as expected, and otherwise the
  // texts it collected, so that a failure can show them.
  EXPECT_EXIT(
      runBounded([&] {
        const std::string listing = portsListing(host.files(), pat, environment, networkPortFacts);
        // EBUSY and EACCES call for different explanations, one about who holds the port and one
        // about who may open it. Together they reach more of the planted links than the listing
        // would alone.
        const OpenFailure busy{true, EBUSY, "", ""};
        const OpenFailure refused{false, EACCES, "", ""};
        const std::string reports =
            explainOpenFailure(busy, "/dev/ttyUSB0", "PAXLNK_COM1", host.files(), pat) + "\n" +
            explainOpenFailure(refused, "/dev/ttyUSB0", "PAXLNK_COM1", host.files(), pat);
        // The descriptor scan still finds its holder, whose command line is unknown.
        return reports.find("PID 77 (command not known)") == std::string::npos ? listing + reports
                                                                               : std::string();
      }),
      ExitedWithCode(0), "");
  EXPECT_FALSE(watch.opened());
  // A counter-check that has to come after the one above: a watch that noticed nothing at all
  // would have passed it. O_NOCTTY keeps the tty from becoming the test's controlling terminal.
  UniqueFd opened(::open(tty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  EXPECT_TRUE(watch.opened()) << "the watch sees an open";
}

// Runs the real program with its first port mapped to a pseudo-terminal, whose state afterwards
// tells whether the port was touched.
TEST(PortsProgramTest, PlainTextExitZeroAndTheDeviceIsNotOpened) {
  PtyTerminal terminal;
  const TempDirectory scratch;
  const std::string& directory = scratch.path();
  Program program({"ports"}, directory, terminal.slavePath());
  ProgramResult result = program.wait();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.errors, "");
  // rfind() with position 0 looks only at the start, so the result 0 means that the output begins
  // with this line. What follows depends on the machine running the test, and only its heading is
  // checked.
  EXPECT_EQ(result.screen.rfind("COM1  " + terminal.slavePath() + " (PAXLNK_COM1): exists\n", 0),
            0u)
      << result.screen;
  EXPECT_NE(result.screen.find("\nSerial devices:\n"), std::string::npos) << result.screen;
  EXPECT_EQ(result.screen.find('\x1b'), std::string::npos) << "no panel, no escapes";
  // A new terminal starts in canonical mode, and opening it for a transfer would have made it raw.
  EXPECT_TRUE(terminal.lineIsCanonical()) << "the device was never set up";
  EXPECT_EQ(terminal.receive(1, 100), "") << "nothing was sent to it";
}

}  // namespace
}  // namespace paxlnk::testing
