#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "serial/network/network_address.h"
#include "support/temp_directory.h"

namespace paxlnk::testing {

// A port on 127.0.0.1 that was free a moment ago (nobody listens on it), out of the range the
// kernel hands out by itself, so that a server stopped and started again there finds it free;
// throws std::runtime_error when none can be had.
std::uint16_t freeLoopbackPort();

// Debian's ser2net (4.3) serving one serial device on a loopback port, for tests against the
// real server. The test writes nothing but the device's path: this writes the configuration,
//   connection: &paxlnk
//     accepter: telnet(rfc2217),tcp(nodelay),127.0.0.1,PORT     (or tcp(nodelay),127.0.0.1,PORT)
//     connector: serialdev,DEVICE,19200n81,local
//     options:
//       kickolduser: true
//       mdns: false               (said, so that nothing is ever advertised off the machine)
//       chardelay: false
// (Settings can leave out the nodelay and the chardelay line, for a measurement of either.)
// starts `ser2net -n -d -c FILE` in the foreground as a child, and keeps its PID: it is stopped
// by that PID, never by name. A child that outlives the test is killed by the kernel
// (PR_SET_PDEATHSIG, which fires when the thread that started it ends: start it from the
// test's own thread, not from a helper thread that ends sooner).
//
// The port: one the kernel gave to a socket bound to 127.0.0.1 port 0 and closed again. Should
// another program take it before ser2net binds it (ser2net then logs "Unable to startup
// network port" and runs on without it), a new port is tried, a few times.
class Ser2netServer {
 public:
  enum class Accepter { kRfc2217, kRawTcp };

  struct Settings {
    // tcp(nodelay): ser2net turns TCP_NODELAY off on the connections it accepts unless told
    // so; a packet it writes in two parts then waits for this side's delayed ACK (~40 ms).
    bool noDelay = true;
    // ser2net's chardelay (its default): after each read of the serial device it waits two
    // characters' time, 1 ms at least, for more before it sends. False: it sends at once.
    bool charDelay = false;
  };

  // The ser2net program: the one on PATH, else /usr/sbin/ser2net (where Debian installs it,
  // outside an ordinary user's PATH); empty when it is not installed.
  static std::string program();

  // Starts ser2net and waits (a few seconds at most) until it listens on its port. Throws
  // std::runtime_error, with what ser2net wrote, when it does not come up.
  Ser2netServer(Accepter accepter, const std::string& device, Settings settings);
  Ser2netServer(Accepter accepter, const std::string& device)
      : Ser2netServer(accepter, device, Settings{}) {}
  ~Ser2netServer();
  Ser2netServer(const Ser2netServer&) = delete;
  Ser2netServer& operator=(const Ser2netServer&) = delete;

  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  // rfc2217://127.0.0.1:PORT or tcp://127.0.0.1:PORT.
  NetworkAddress address() const;
  // What ser2net wrote on its standard output and error so far.
  std::string log() const;

  // SIGTERM, then SIGKILL if it has not ended within a second; waits for it.
  void stop();
  // SIGKILL at once, as a server that vanishes mid-transfer; waits for it.
  void kill();
  // Starts it again after stop() or kill(), on the same port with the same configuration, as
  // a device server that restarts (its clients reach it at the address they had). Throws
  // std::runtime_error, with what ser2net wrote, when it does not come up.
  void restart();

 private:
  // Starts ser2net on port_ and waits until it listens; false when another program holds
  // the port.
  bool start();
  bool listening() const;
  void endWith(int signalNumber);

  Accepter accepter_;
  Settings settings_;
  std::string device_;
  TempDirectory directory_{"ser2net"};
  std::string configPath_;
  std::string logPath_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace paxlnk::testing
