// The computer's side of a receive done by the least code that can keep paxterm going: NAK,
// then ACK for the sizing packet, for every data packet and for the EOT, with no check, no
// file and no screen. Run against `paxterm send --baud B`, its efficiency is the most that
// any receiver can show with paxterm as the measure on this machine: what is left is the
// pseudo-terminal's path and the wake-ups of both processes.
//
//   null_computer DEVICE        (the symlink paxterm's --pty made)
//
// Exit status 0 once the EOT was answered.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

constexpr char kSoh = 1, kEot = 4, kAck = 6, kNak = 21;
constexpr std::size_t kSizingPacket = 133;

// Reads until `bytes` holds at least `count` bytes. False when the line closed.
bool fill(int fd, std::string& bytes, std::size_t count) {
  char buffer[8192];
  while (bytes.size() < count) {
    pollfd input{fd, POLLIN, 0};
    if (poll(&input, 1, 60'000) <= 0) return false;
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

bool answer(int fd, char reply) {
  return write(fd, &reply, 1) == 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: null_computer DEVICE\n");
    return 2;
  }
  const int fd = open(argv[1], O_RDWR | O_NOCTTY);
  if (fd < 0) return 1;
  termios raw{};
  tcgetattr(fd, &raw);
  cfmakeraw(&raw);
  tcsetattr(fd, TCSANOW, &raw);

  std::string bytes;
  if (!answer(fd, kNak)) return 1;
  do {  // up to the sizing packet's SOH
    bytes.clear();
    if (!fill(fd, bytes, 1)) return 1;
    bytes.erase(0, bytes.find(kSoh));
  } while (bytes.empty());
  if (!fill(fd, bytes, kSizingPacket) || !answer(fd, kAck)) return 1;
  const auto length = static_cast<std::size_t>(static_cast<unsigned char>(bytes[3]) |
                                               static_cast<unsigned char>(bytes[4]) << 8);
  bytes.erase(0, kSizingPacket);
  for (;;) {
    if (!fill(fd, bytes, 1)) return 1;
    if (bytes[0] == kEot) return answer(fd, kAck) ? 0 : 1;
    if (!fill(fd, bytes, length + 5) || !answer(fd, kAck)) return 1;
    bytes.erase(0, length + 5);
  }
}
