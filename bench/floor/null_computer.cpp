// The computer's side of a transfer done by the least code that can keep paxterm going, with
// no check, no file and no screen. Run against paxterm on a paced line (and under any of its
// line models), its efficiency and the turnaround paxterm measures are the most that any
// computer can show with paxterm as the measure on this machine: what is left is the
// pseudo-terminal's path and the wake-ups of both processes. Run through ser2net (a network
// port word for LINE), the same figures less those over the pseudo-terminal alone are what
// the server's relay costs.
//
//   null_computer LINE                           against "paxterm send": NAK, then ACK for
//                                                the sizing packet, every data packet, EOT
//   null_computer --transmit LINE COUNT LENGTH   against "paxterm receive": on its NAK, the
//                                                sizing packet, COUNT records of LENGTH
//                                                bytes, the termination, each on the ACK
//
// LINE is the symlink paxterm's --pty made, or a network port word (rfc2217://HOST:PORT,
// tcp://HOST:PORT) reached through the network line device, as PAXLNK reaches it, without
// setting the line's speed. Exit status 0 once the termination was answered.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/monotonic_time.h"
#include "protocol/packets.h"
#include "serial/network/network_address.h"
#include "serial/network/network_line.h"

namespace {

constexpr char kSoh = 1, kEot = 4, kAck = 6, kNak = 21;
constexpr std::size_t kSizingPacket = 133;
constexpr int kLongestWaitMs = 60'000;

// The line the null computer works on.
class Line {
 public:
  virtual ~Line() = default;
  // Appends what has arrived, waiting up to a minute for something; false when the line
  // closed or nothing came.
  virtual bool readSome(std::string& bytes) = 0;
  virtual bool writeAll(std::string_view bytes) = 0;
};

// A tty's descriptor (paxterm's pseudo-terminal), raw, read and written as it is.
class TtyLine final : public Line {
 public:
  explicit TtyLine(int fd) : fd_(fd) {}
  ~TtyLine() override { close(fd_); }
  bool readSome(std::string& bytes) override {
    char buffer[8192];
    pollfd input{fd_, POLLIN, 0};
    if (poll(&input, 1, kLongestWaitMs) <= 0) return false;
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got <= 0) return false;
    bytes.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  bool writeAll(std::string_view bytes) override {
    return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

 private:
  int fd_;
};

// A network port, through the same device PAXLNK uses (the Telnet layer, TCP_NODELAY).
class NetworkPortLine final : public Line {
 public:
  explicit NetworkPortLine(std::unique_ptr<paxlnk::NetworkLine> line) : line_(std::move(line)) {}
  bool readSome(std::string& bytes) override {
    char buffer[8192];
    for (;;) {
      const paxlnk::TransferResult got =
          line_->read(std::span(reinterpret_cast<std::uint8_t*>(buffer), sizeof buffer));
      if (got.count > 0) {
        bytes.append(buffer, got.count);
        return true;
      }
      if (got.error != EAGAIN) return false;
      if (line_->wait(-1, false, aMinuteFromNow()).timedOut) return false;
    }
  }
  bool writeAll(std::string_view bytes) override {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const paxlnk::TransferResult put = line_->write(std::span(data + sent, bytes.size() - sent));
      sent += put.count;
      if (put.count == 0 && put.error != EAGAIN) return false;
      if (sent < bytes.size() && line_->wait(-1, true, aMinuteFromNow()).timedOut) return false;
    }
    return true;
  }

 private:
  static std::int64_t aMinuteFromNow() {
    return paxlnk::monotonicNanoseconds() + std::int64_t{kLongestWaitMs} * 1'000'000;
  }
  std::unique_ptr<paxlnk::NetworkLine> line_;
};

// Reads until `bytes` holds at least `count` bytes. False when the line closed.
bool fill(Line& line, std::string& bytes, std::size_t count) {
  while (bytes.size() < count) {
    if (!line.readSome(bytes)) return false;
  }
  return true;
}

bool answer(Line& line, char reply) {
  return line.writeAll(std::string_view(&reply, 1));
}

int receive(Line& line) {
  std::string bytes;
  if (!answer(line, kNak)) return 1;
  do {  // up to the sizing packet's SOH
    bytes.clear();
    if (!fill(line, bytes, 1)) return 1;
    bytes.erase(0, bytes.find(kSoh));
  } while (bytes.empty());
  if (!fill(line, bytes, kSizingPacket) || !answer(line, kAck)) return 1;
  const auto length = static_cast<std::size_t>(static_cast<unsigned char>(bytes[3]) |
                                               static_cast<unsigned char>(bytes[4]) << 8);
  bytes.erase(0, kSizingPacket);
  for (;;) {
    if (!fill(line, bytes, 1)) return 1;
    if (bytes[0] == kEot) return answer(line, kAck) ? 0 : 1;
    if (!fill(line, bytes, length + 5) || !answer(line, kAck)) return 1;
    bytes.erase(0, length + 5);
  }
}

// Sends `packet` and reads until the answer `wanted` comes. False when the line closed.
bool sendUntil(Line& line, const std::string& packet, char wanted) {
  if (!line.writeAll(packet)) return false;
  std::string bytes;
  do {
    bytes.clear();
    if (!fill(line, bytes, 1)) return false;
  } while (bytes.find(wanted) == std::string::npos);
  return true;
}

int transmit(Line& line, long count, long length) {
  // Every packet built before the first is sent: the records are all the same, so there are
  // only 256 packets, one for each packet number.
  const std::string record(static_cast<std::size_t>(length), 'A');
  std::vector<std::string> packets;
  for (int number = 0; number < 256; ++number)
    packets.push_back(paxlnk::dataPacket(number, record));
  std::string bytes;
  do {  // the terminal's NAK says it is ready
    bytes.clear();
    if (!fill(line, bytes, 1)) return 1;
  } while (bytes.find(kNak) == std::string::npos);
  if (!sendUntil(line, paxlnk::sizingPacket(length, count, "DATA.TXT"), kAck)) return 1;
  int number = 1;
  for (long i = 0; i < count; ++i) {
    if (!sendUntil(line, packets[static_cast<std::size_t>(number)], kAck)) return 1;
    number = paxlnk::nextPacketNumber(number);
  }
  return sendUntil(line, paxlnk::kTermination, kAck) ? 0 : 1;
}

// The tty at `path` in raw mode, or the network port a port word names; null when it does
// not open (said on stderr).
std::unique_ptr<Line> openLine(const char* path) {
  if (paxlnk::isNetworkPortWord(path)) {
    paxlnk::NetworkLineOpening opening = paxlnk::openNetworkLine(path);
    if (!opening.line) {
      std::fprintf(stderr, "null_computer: %s\n", opening.failure.reason.c_str());
      return nullptr;
    }
    return std::make_unique<NetworkPortLine>(std::move(opening.line));
  }
  const int fd = open(path, O_RDWR | O_NOCTTY);
  if (fd < 0) {
    std::fprintf(stderr, "null_computer: %s: %s\n", path, std::strerror(errno));
    return nullptr;
  }
  termios raw{};
  tcgetattr(fd, &raw);
  cfmakeraw(&raw);
  tcsetattr(fd, TCSANOW, &raw);
  return std::make_unique<TtyLine>(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) {
    const std::unique_ptr<Line> line = openLine(argv[1]);
    return line ? receive(*line) : 1;
  }
  if (argc == 5 && std::strcmp(argv[1], "--transmit") == 0) {
    const std::unique_ptr<Line> line = openLine(argv[2]);
    return line ? transmit(*line, std::atol(argv[3]), std::atol(argv[4])) : 1;
  }
  std::fprintf(stderr,
               "usage: null_computer LINE\n"
               "       null_computer --transmit LINE COUNT LENGTH\n");
  return 2;
}
