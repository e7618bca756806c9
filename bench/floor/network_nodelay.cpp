// What TCP_NODELAY on the computer's socket is worth on a network port: a stop-and-wait
// exchange through ser2net (telnet(rfc2217), tcp(nodelay) on its side) serving a
// pseudo-terminal, whose far end plays the terminal. Each exchange is one packet and its
// one-byte answer, timed from the packet's write to the answer's arrival:
//   transmit: the computer writes the packet (in one write, or in two: a few header bytes,
//             then the rest, as a queue pushed out between two calls), the terminal answers;
//   receive:  the terminal writes the packet, the computer answers with one byte, and the
//             time runs from the terminal's write to the terminal's reading the answer.
// Each with the computer's TCP_NODELAY on (as the network line sets it) and off, and once
// with ser2net's chardelay left on. Prints the median and the 90th percentile of each.
//
//   build/bench/network_nodelay [EXCHANGES]
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/monotonic_time.h"
#include "serial/line_settings.h"
#include "serial/network/network_line.h"
#include "support/line_device_driver.h"
#include "support/ser2net_server.h"

namespace paxlnk::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kPacketLength = 86;  // an 80-byte record and its framing
constexpr std::size_t kHeaderLength = 3;   // the part a split write sends first
constexpr std::uint8_t kAnswer = 0x06;

enum class Direction { kTransmit, kReceive };

struct Variant {
  const char* what;
  Direction direction;
  bool ourNoDelay;
  bool splitWrite;
  bool serverCharDelay;
};

// The terminal's end of the pseudo-terminal: raw, non-blocking.
class PtyMaster {
 public:
  PtyMaster() : fd_(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    if (!fd_.valid() || ::grantpt(fd_.get()) != 0 || ::unlockpt(fd_.get()) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    slave_ = ::ptsname(fd_.get());
  }
  const std::string& slave() const { return slave_; }

  void write(const Octets& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
      if (n > 0) done += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) throw std::runtime_error("pty write");
      if (n < 0) waitFor(POLLOUT);
    }
  }
  // Reads exactly `count` bytes, waiting for them.
  void read(std::size_t count) {
    std::uint8_t room[512];
    for (std::size_t got = 0; got < count;) {
      if (!waitFor(POLLIN)) throw std::runtime_error("the pty got nothing for 2 s");
      const ssize_t n = ::read(fd_.get(), room, std::min(sizeof room, count - got));
      if (n > 0) got += static_cast<std::size_t>(n);
    }
  }

 private:
  bool waitFor(short events) {
    pollfd watched{fd_.get(), events, 0};
    return ::poll(&watched, 1, 2000) > 0;
  }
  UniqueFd fd_;
  std::string slave_;
};

// The computer's wait for `count` bytes of answer or packet on the line.
void readLine(NetworkLine& line, std::size_t count) {
  if (readFromLine(line, count, 2000ms).data.size() != count) {
    throw std::runtime_error("the line gave nothing for 2 s: " + line.failure());
  }
}

std::vector<double> measure(const Variant& variant, int exchanges) {
  PtyMaster terminal;
  Ser2netServer::Settings settings;
  settings.charDelay = variant.serverCharDelay;
  Ser2netServer server(Ser2netServer::Accepter::kRfc2217, terminal.slave(), settings);
  NetworkLineOpening opening = openNetworkLine(server.address());
  if (!opening.line) throw std::runtime_error(opening.failure.reason);
  NetworkLine& line = *opening.line;
  line.configure(115200, kParityNone, 8, 1);
  const int noDelay = variant.ourNoDelay ? 1 : 0;
  ::setsockopt(line.socket(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);

  const Octets packet(kPacketLength, 0x55);
  const Octets header(packet.begin(), packet.begin() + kHeaderLength);
  const Octets rest(packet.begin() + kHeaderLength, packet.end());
  std::vector<double> microseconds;
  for (int i = 0; i < exchanges; ++i) {
    const timespec start = monotonicNow();
    if (variant.direction == Direction::kTransmit) {
      if (variant.splitWrite) {
        writeToLine(line, header);
        writeToLine(line, rest);
      } else {
        writeToLine(line, packet);
      }
      terminal.read(kPacketLength);
      terminal.write({kAnswer});
      readLine(line, 1);
    } else {
      terminal.write(packet);
      readLine(line, kPacketLength);
      writeToLine(line, {kAnswer});
      terminal.read(1);
    }
    microseconds.push_back(static_cast<double>(nanosecondsBetween(start, monotonicNow())) / 1e3);
  }
  return microseconds;
}

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

}  // namespace
}  // namespace paxlnk::testing

int main(int argc, char** argv) {
  using namespace paxlnk::testing;
  const int exchanges = argc > 1 ? std::atoi(argv[1]) : 300;
  const Variant variants[] = {
      {"transmit, one write,  our TCP_NODELAY on ", Direction::kTransmit, true, false, false},
      {"transmit, one write,  our TCP_NODELAY off", Direction::kTransmit, false, false, false},
      {"transmit, two writes, our TCP_NODELAY on ", Direction::kTransmit, true, true, false},
      {"transmit, two writes, our TCP_NODELAY off", Direction::kTransmit, false, true, false},
      {"receive,              our TCP_NODELAY on ", Direction::kReceive, true, false, false},
      {"receive,              our TCP_NODELAY off", Direction::kReceive, false, false, false},
      {"transmit, one write,  on, ser2net chardelay", Direction::kTransmit, true, false, true},
      {"receive,              on, ser2net chardelay", Direction::kReceive, true, false, true},
  };
  std::printf(
      "%d exchanges of a %zu-byte packet and a 1-byte answer through ser2net "
      "(tcp(nodelay)), 115200 bit/s on a pseudo-terminal\n",
      exchanges, kPacketLength);
  std::printf("%-46s %12s %12s\n", "", "median us", "p90 us");
  for (const Variant& variant : variants) {
    const std::vector<double> times = measure(variant, exchanges);
    std::printf("%-46s %12.1f %12.1f\n", variant.what, percentile(times, 0.5),
                percentile(times, 0.9));
  }
  return 0;
}
