// The floor under PAXLNK's figures on this machine: the same stop-and-wait exchange over a
// pseudo-terminal, done by the least code that can do it. A responder process waits for a
// packet (poll), reads it, and answers one byte; the sender writes a packet, waits for the
// answer and measures the round trip. The kernel's pseudo-terminal path and the scheduler's
// wake-ups are all that is left, so PAXLNK cannot answer faster or more cheaply than this.
//
//   pty_round_trip COUNT GAP_MICROSECONDS PACKET_BYTES
//
// GAP_MICROSECONDS between packets (0: back to back) models a paced line, where both sides
// sleep between packets. Prints: "round trip median M us p99 P us, responder CPU C us".
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void sleepUntil(double when) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(when);
  t.tv_nsec = static_cast<long>((when - static_cast<double>(t.tv_sec)) * 1e9);
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
}

[[noreturn]] void respond(int fd, int count) {
  char buffer[8192];
  for (int i = 0; i < count; ++i) {
    pollfd input{fd, POLLIN, 0};
    poll(&input, 1, -1);
    if (read(fd, buffer, sizeof buffer) <= 0) _exit(1);
    if (write(fd, "\6", 1) != 1) _exit(1);
  }
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: pty_round_trip COUNT GAP_MICROSECONDS PACKET_BYTES\n");
    return 2;
  }
  const int count = std::atoi(argv[1]);
  const double gap = std::atof(argv[2]) * 1e-6;
  const std::string packet(static_cast<std::size_t>(std::atoi(argv[3])), 'A');

  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 1;
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  const pid_t responder = fork();
  if (responder == 0) {
    close(master);
    respond(slave, count);
  }
  close(slave);

  std::vector<double> trips;
  char answer[64];
  double next = now();
  for (int i = 0; i < count; ++i) {
    next += gap;
    if (gap > 0) sleepUntil(next);
    const double sent = now();
    if (write(master, packet.data(), packet.size()) != static_cast<ssize_t>(packet.size())) {
      return 1;
    }
    pollfd reply{master, POLLIN, 0};
    poll(&reply, 1, -1);
    if (read(master, answer, sizeof answer) <= 0) return 1;
    trips.push_back(now() - sent);
  }
  rusage usage{};
  int status = 0;
  wait4(responder, &status, 0, &usage);
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  std::sort(trips.begin(), trips.end());
  std::printf("round trip median %.1f us p99 %.1f us, responder CPU %.2f us\n",
              trips[trips.size() / 2] * 1e6, trips[trips.size() * 99 / 100] * 1e6,
              cpu / count * 1e6);
  return 0;
}
