// The computer's side of a transfer done by the least code that can keep paxterm going, with
// no check, no file and no screen. Run against paxterm on a paced line (and under any of its
// line models), its efficiency and the turnaround paxterm measures are the most that any
// computer can show with paxterm as the measure on this machine: what is left is the
// pseudo-terminal's path and the wake-ups of both processes.
//
//   null_computer DEVICE                           against "paxterm send": NAK, then ACK for
//                                                  the sizing packet, every data packet, EOT
//   null_computer --transmit DEVICE COUNT LENGTH   against "paxterm receive": on its NAK, the
//                                                  sizing packet, COUNT records of LENGTH
//                                                  bytes, the termination, each on the ACK
//
// DEVICE is the symlink paxterm's --pty made. Exit status 0 once the termination was answered.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/packets.h"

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

int receive(int fd) {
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

// Sends `packet` and reads until the answer `wanted` comes. False when the line closed.
bool sendUntil(int fd, const std::string& packet, char wanted) {
  if (write(fd, packet.data(), packet.size()) != static_cast<ssize_t>(packet.size())) return false;
  std::string bytes;
  do {
    bytes.clear();
    if (!fill(fd, bytes, 1)) return false;
  } while (bytes.find(wanted) == std::string::npos);
  return true;
}

int transmit(int fd, long count, long length) {
  // Every packet built before the first is sent: the records are all the same, so there are
  // only 256 packets, one for each packet number.
  const std::string record(static_cast<std::size_t>(length), 'A');
  std::vector<std::string> packets;
  for (int number = 0; number < 256; ++number)
    packets.push_back(paxlnk::dataPacket(number, record));
  std::string bytes;
  do {  // the terminal's NAK says it is ready
    bytes.clear();
    if (!fill(fd, bytes, 1)) return 1;
  } while (bytes.find(kNak) == std::string::npos);
  if (!sendUntil(fd, paxlnk::sizingPacket(length, count, "DATA.TXT"), kAck)) return 1;
  int number = 1;
  for (long i = 0; i < count; ++i) {
    if (!sendUntil(fd, packets[static_cast<std::size_t>(number)], kAck)) return 1;
    number = paxlnk::nextPacketNumber(number);
  }
  return sendUntil(fd, paxlnk::kTermination, kAck) ? 0 : 1;
}

int openRaw(const char* device) {
  const int fd = open(device, O_RDWR | O_NOCTTY);
  if (fd < 0) return -1;
  termios raw{};
  tcgetattr(fd, &raw);
  cfmakeraw(&raw);
  tcsetattr(fd, TCSANOW, &raw);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) {
    const int fd = openRaw(argv[1]);
    return fd < 0 ? 1 : receive(fd);
  }
  if (argc == 5 && std::strcmp(argv[1], "--transmit") == 0) {
    const int fd = openRaw(argv[2]);
    return fd < 0 ? 1 : transmit(fd, std::atol(argv[3]), std::atol(argv[4]));
  }
  std::fprintf(stderr,
               "usage: null_computer DEVICE\n"
               "       null_computer --transmit DEVICE COUNT LENGTH\n");
  return 2;
}
